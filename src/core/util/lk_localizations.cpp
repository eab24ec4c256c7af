/*
 * The supported check and the conversion to QLocale drop the underscore through the same helper,
 * so a name load() accepts, such as "en_", also gives the "en" locale.
 */
#include "core/util/lk_localizations.h"

#include <utility>

namespace tc {
namespace {

QString withoutTrailingUnderscore(const QString& name) {
    return name.endsWith(QLatin1Char('_')) ? name.chopped(1) : name;
}

} // namespace

// Performs no support check; only load() does, so "de" can be held here.
LKLocalizations::LKLocalizations(QString localeName) : m_localeName(std::move(localeName)) {}

QLocale LKLocalizations::locale() const {
    return QLocale(withoutTrailingUnderscore(m_localeName));
}

QStringList LKLocalizations::languages() {
    return {QStringLiteral("en")};
}

bool LKLocalizations::isSupportedLocale(const QString& localeName) {
    return languages().contains(withoutTrailingUnderscore(localeName));
}

std::optional<LKLocalizations> LKLocalizations::load(const QString& localeName) {
    if (!isSupportedLocale(localeName)) {
        return std::nullopt;
    }
    return LKLocalizations(localeName);
}

} // namespace tc
