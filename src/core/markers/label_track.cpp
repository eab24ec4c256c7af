/*
 * Turns markers into label lines and label lines back into markers. Reading decodes the bytes,
 * splits them into lines and handles each on its own; the first bad line ends the read with an
 * error, so a caller gets the whole list or none of it. Skipped lines are counted too, so the line
 * numbers in messages and markers are those of the file.
 */
#include "label_track.h"

#include "marker_text.h"
#include "marker_times.h"

namespace tc::markers {

QByteArray writeLabels(const MarkerPoints& markers) {
    QString text;
    text.reserve(static_cast<qsizetype>(markers.size()) * 40);
    for (const MarkerPoint& marker : markers) {
        const QString at = formatSixDecimals(marker.seconds);
        text += at + u'\t' + at + u'\t' + singleLine(marker.note) + u'\n';
    }
    return text.toUtf8();
}

Result<ReadMarkers> readLabels(const QByteArray& bytes) {
    const auto text = decodeText(bytes);
    if (!text)
        return text.error();
    const QStringList lines = textLines(*text);
    ReadMarkers markers;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const int number = static_cast<int>(i) + 1;
        if (line.trimmed().isEmpty() || line.startsWith(u'\\'))
            continue;
        QString start;
        QString end;
        QString label;
        if (line.contains(u'\t')) {
            const QStringList fields = line.split(u'\t');
            start = fields.value(0);
            end = fields.value(1);
            // Further tabs belong to the text: the fields 1.0, 2.0, A and B give the label "A B".
            label = fields.mid(2).join(u' ');
        } else {
            // Trims the ends and shrinks runs of spaces to one, so an indented or column-aligned
            // line still has its start in field 0 and its end in field 1.
            const QString simple = line.simplified();
            const QStringList fields = simple.split(u' ');
            start = fields.value(0);
            end = fields.value(1);
            label = fields.mid(2).join(u' ');
        }
        const auto startSeconds = parseDecimalSeconds(start);
        const auto endSeconds = parseDecimalSeconds(end);
        if (!startSeconds || !endSeconds) {
            return importError(QStringLiteral("Line %1 is not a label: it should read "
                                              "start<TAB>end<TAB>text with the times in seconds.")
                                   .arg(number));
        }
        // Tested before the push, so exactly kMaxImportedMarkers labels pass and the next one
        // fails.
        if (static_cast<int>(markers.size()) >= kMaxImportedMarkers) {
            return importError(QStringLiteral("The file holds more than %1 labels, more than "
                                              "one import takes.")
                                   .arg(kMaxImportedMarkers));
        }
        markers.push_back({*startSeconds, label.trimmed(), QStringLiteral("line %1").arg(number)});
    }
    return markers;
}

} // namespace tc::markers
