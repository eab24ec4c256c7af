#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace tc {

// The localisation of the view tree: holds the locale it was made for.
// The app is English only.
class LKLocalizations {
public:
    // `localeName` is the locale's text form: a language code, optionally
    // followed by "_" and a country code ("en", "en_US").
    explicit LKLocalizations(QString localeName);

    // The text form of the held locale, as given ("en", or "en_US").
    const QString& languageCode() const { return m_localeName; }
    // The held locale for formatting numbers and dates.
    QLocale locale() const;

    // The supported language codes: ["en"].
    static QStringList languages();

    // The supported-locale rule: the text form, with one final "_" dropped,
    // must be one of languages(). "en" and "en_" are supported, "en_US" and
    // "de" are not.
    static bool isSupportedLocale(const QString& localeName);

    // The localisation for a locale, made at once; none for an unsupported
    // locale.
    static std::optional<LKLocalizations> load(const QString& localeName);

    friend bool operator==(const LKLocalizations&, const LKLocalizations&) = default;

private:
    QString m_localeName;
};

} // namespace tc
