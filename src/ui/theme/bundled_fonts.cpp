/*
 * Lists the bundled font files and registers them with Qt's font database. The list is three
 * families in four weights plus the icon font, 13 files, and loading walks it once and remembers
 * the family names found.
 */
#include "bundled_fonts.h"

#include <QDebug>
#include <QFontDatabase>
#include <QSet>

namespace tc::ui {

QStringList bundledFontFiles() {
    QStringList files;
    const QStringList weights = {QStringLiteral("Regular"),
                                 QStringLiteral("Medium"),
                                 QStringLiteral("SemiBold"),
                                 QStringLiteral("Bold")};
    const QList<std::pair<QString, QString>> families = {
        {QStringLiteral("manrope"), QStringLiteral("Manrope")},
        {QStringLiteral("plus-jakarta-sans"), QStringLiteral("PlusJakartaSans")},
        {QStringLiteral("urbanist"), QStringLiteral("Urbanist")},
    };
    for (const auto& [folder, stem] : families) {
        for (const QString& weight : weights) {
            // Gives, for example, ":/assets/fonts/plus-jakarta-sans/PlusJakartaSans-SemiBold.ttf".
            files << QStringLiteral(":/assets/fonts/%1/%2-%3.ttf").arg(folder, stem, weight);
        }
    }
    files << QStringLiteral(":/assets/fonts/material-icons/MaterialIcons-Regular.ttf");
    return files;
}

QStringList loadBundledFonts() {
    // The static's initialiser runs on the first call alone, so a file that failed then is not
    // tried again.
    static QStringList loaded = [] {
        // A set, because several weights can report the same family name. Its order is
        // unspecified, hence the sort below.
        QSet<QString> families;
        for (const QString& file : bundledFontFiles()) {
            const int id = QFontDatabase::addApplicationFont(file);
            if (id < 0) {
                qWarning().noquote() << "Could not load the bundled font" << file;
                continue;
            }
            for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
                families.insert(family);
            }
        }
        QStringList list(families.begin(), families.end());
        list.sort();
        return list;
    }();
    return loaded;
}

} // namespace tc::ui
