#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tc::testing {

// The restrictions a secured search key carries.
struct SecuredKeyRestrictions {
    QString filters;                  // ANDed with every query's filters
    QStringList indexPatterns;        // restrictIndices; empty allows every index
    std::optional<qint64> validUntil; // Unix seconds

    // Whether the key may query `index` ("*" in a pattern matches any text).
    bool allowsIndex(const QString& index) const;
};

// A secured key as the search service makes it from a parent key: base64 of
// the lower-case hex HMAC-SHA256 of `restrictions` (a URL query string such
// as "filters=...&restrictIndices=sets%2Ctracks&validUntil=1700000000")
// under the parent key, followed by `restrictions`.
QString makeSecuredKey(const QString& parentKey, const QString& restrictions);

// The restrictions of a secured key derived from parentKey, or none when the
// key is not one (not base64, too short, or its HMAC does not match).
std::optional<SecuredKeyRestrictions> verifySecuredKey(const QString& key,
                                                       const QString& parentKey);

} // namespace tc::testing
