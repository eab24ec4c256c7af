/*
 * Sorts a copy of the markers by time, cuts it to the sheet's limit and builds the text as one
 * string, encoded as UTF-8 at the end. Sorting comes before the cut, so the markers dropped are
 * the latest ones, whatever order the caller passed.
 */
#include "cue_sheet.h"

#include "marker_text.h"
#include "marker_times.h"

#include <algorithm>

namespace tc::markers {

namespace {

QString quoted(const QString& text) {
    // Flattening comes first because a line break in a note would split the sheet's TITLE line.
    QString line = singleLine(text);
    line.replace(u'"', u'\'');
    return u'"' + line + u'"';
}

} // namespace

CueSheet
writeCueSheet(const MarkerPoints& markers, const QString& title, const QString& audioFileName) {
    MarkerPoints sorted = markers;
    std::stable_sort(sorted.begin(), sorted.end(), [](const MarkerPoint& a, const MarkerPoint& b) {
        return a.seconds < b.seconds;
    });
    CueSheet sheet;
    // 120 markers give written 99 and leftOut 21; an empty list gives a sheet of just the TITLE
    // and FILE lines.
    sheet.written = std::min<int>(static_cast<int>(sorted.size()), kMaxCueSheetMarkers);
    sheet.leftOut = static_cast<int>(sorted.size()) - sheet.written;
    const bool mp3 = audioFileName.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive);
    QString text = QStringLiteral("TITLE ") + quoted(title) + QStringLiteral("\r\n") +
                   QStringLiteral("FILE ") + quoted(audioFileName) +
                   (mp3 ? QStringLiteral(" MP3") : QStringLiteral(" WAVE")) +
                   QStringLiteral("\r\n");
    for (int i = 0; i < sheet.written; ++i) {
        const MarkerPoint& marker = sorted[static_cast<size_t>(i)];
        text += QStringLiteral("  TRACK %1 AUDIO\r\n").arg(i + 1, 2, 10, QLatin1Char('0'));
        text += QStringLiteral("    TITLE ") + quoted(marker.note) + QStringLiteral("\r\n");
        text += QStringLiteral("    INDEX 01 ") + formatCueTime(marker.seconds) +
                QStringLiteral("\r\n");
    }
    sheet.bytes = text.toUtf8();
    return sheet;
}

} // namespace tc::markers
