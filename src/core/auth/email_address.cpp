#include "core/auth/email_address.h"

#include <QStringList>

namespace tc::EmailAddress {

namespace {

constexpr qsizetype maxAddressLength = 254;
constexpr qsizetype maxLocalPartLength = 64;
constexpr qsizetype maxLabelLength = 63;

bool isDomainLabel(const QString& label) {
    if (label.isEmpty() || label.size() > maxLabelLength)
        return false;
    if (label.front() == QLatin1Char('-') || label.back() == QLatin1Char('-'))
        return false;
    for (const QChar c : label) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('-'))
            return false;
    }
    return true;
}

bool isLocalPart(const QString& local) {
    if (local.isEmpty() || local.size() > maxLocalPartLength)
        return false;
    if (local.front() == QLatin1Char('.') || local.back() == QLatin1Char('.') ||
        local.contains(QLatin1String("..")))
        return false;
    static const QString specials = QStringLiteral("!#$%&'*+/=?^_`{|}~.-");
    for (const QChar c : local) {
        if (!c.isLetterOrNumber() && !specials.contains(c))
            return false;
    }
    return true;
}

} // namespace

QString trimmed(const QString& address) {
    return address.trimmed();
}

QString normalised(const QString& address) {
    return address.trimmed().toCaseFolded();
}

bool isValid(const QString& trimmedAddress) {
    if (trimmedAddress.isEmpty() || trimmedAddress.size() > maxAddressLength)
        return false;
    const qsizetype at = trimmedAddress.indexOf(QLatin1Char('@'));
    if (at < 0 || at != trimmedAddress.lastIndexOf(QLatin1Char('@')))
        return false;
    if (!isLocalPart(trimmedAddress.left(at)))
        return false;
    const QStringList labels = trimmedAddress.mid(at + 1).split(QLatin1Char('.'));
    if (labels.size() < 2)
        return false;
    for (const QString& label : labels) {
        if (!isDomainLabel(label))
            return false;
    }
    return true;
}

} // namespace tc::EmailAddress
