/*
 * Walks the text once from left to right, copying the stretches between hits and wrapping each hit
 * in markers.
 */
#include "core/util/markdown.h"

namespace tc {

QString plainToBoldMarkdown(const QString& text, const QString& term) {
    QString lines = text;
    lines.replace(QLatin1Char('\n'), QStringLiteral("  \n"));
    // An empty term would match at every position without moving `from` on, so the loop would
    // never end.
    if (term.isEmpty()) {
        return lines;
    }
    QString out;
    out.reserve(lines.size() + 16);
    qsizetype from = 0;
    while (true) {
        const qsizetype at = lines.indexOf(term, from, Qt::CaseInsensitive);
        if (at < 0) {
            break;
        }
        out += QStringView(lines).mid(from, at - from);
        out += QStringLiteral("**");
        // Markdown does not open bold when white space follows the "**".
        out += QStringView(lines).mid(at, term.size()).trimmed();
        out += QStringLiteral("**&#8203;");
        from = at + term.size();
    }
    out += QStringView(lines).mid(from);
    return out;
}

} // namespace tc
