/*
 * Makes and checks search keys that carry their own restrictions, signed with a parent key.
 * makeSecuredKey and verifySecuredKey share hmacHex, so both sign the same form of the query
 * string. Verification compares the signature first and only then parses the restrictions, whose
 * allowsIndex answers for a single index.
 */
#include "support/secured_search_key.h"

#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QUrlQuery>

namespace tc::testing {

namespace {

QByteArray hmacHex(const QString& parentKey, const QByteArray& restrictions) {
    return QMessageAuthenticationCode::hash(
               restrictions, parentKey.toUtf8(), QCryptographicHash::Sha256)
        .toHex();
}

} // namespace

bool SecuredKeyRestrictions::allowsIndex(const QString& index) const {
    if (indexPatterns.isEmpty())
        return true;
    for (const QString& pattern : indexPatterns) {
        // escape turns "*" into "\*", which is then swapped for ".*"; other characters stay
        // literal. Anchoring makes "dev*" match "dev_sets" but not "my_dev".
        const QRegularExpression match(
            QRegularExpression::anchoredPattern(QRegularExpression::escape(pattern).replace(
                QStringLiteral("\\*"), QStringLiteral(".*"))));
        if (match.match(index).hasMatch())
            return true;
    }
    return false;
}

QString makeSecuredKey(const QString& parentKey, const QString& restrictions) {
    const QByteArray params = restrictions.toUtf8();
    return QString::fromLatin1((hmacHex(parentKey, params) + params).toBase64());
}

std::optional<SecuredKeyRestrictions> verifySecuredKey(const QString& key,
                                                       const QString& parentKey) {
    const auto decoded =
        QByteArray::fromBase64Encoding(key.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // A SHA-256 digest is 32 bytes, so its hex form fills the first 64 characters.
    if (!decoded || decoded.decoded.size() < 64 || parentKey.isEmpty())
        return std::nullopt;
    const QByteArray hmac = decoded.decoded.left(64);
    const QByteArray params = decoded.decoded.mid(64);
    if (hmac != hmacHex(parentKey, params))
        return std::nullopt;
    const QUrlQuery query(QString::fromUtf8(params));
    SecuredKeyRestrictions restrictions;
    restrictions.filters = query.queryItemValue(QStringLiteral("filters"), QUrl::FullyDecoded);
    const QString indexes =
        query.queryItemValue(QStringLiteral("restrictIndices"), QUrl::FullyDecoded);
    // Without a value the list stays empty, which allowsIndex reads as every index.
    if (!indexes.isEmpty())
        restrictions.indexPatterns = indexes.split(QLatin1Char(','), Qt::SkipEmptyParts);
    // The time is handed back without being compared with the clock here; it stays unset when the
    // item is absent.
    if (query.hasQueryItem(QStringLiteral("validUntil"))) {
        bool ok = false;
        restrictions.validUntil =
            query.queryItemValue(QStringLiteral("validUntil")).toLongLong(&ok);
        if (!ok)
            restrictions.validUntil = 0; // unreadable: already past
    }
    return restrictions;
}

} // namespace tc::testing
