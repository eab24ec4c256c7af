/*
 * Writes markers as CSV rows and reads such rows back. Writing guards a text first and quotes it
 * second, so the guard's apostrophe ends up inside the quotes; reading undoes this in reverse,
 * with rowsOf removing the quotes and unguarded the apostrophe. Reading goes in stages: decode the
 * bytes, split all of the text into rows, find the header, then turn the later rows into markers.
 * An error at any stage ends the read without a partial list.
 */
#include "marker_csv.h"

#include "marker_text.h"
#include "marker_times.h"

namespace tc::markers {

namespace {

// Shared by guarded and unguarded, which must agree on it for a note to survive a round trip. The
// apostrophe is in the set so that a note that really starts with '= is written as ''= and keeps
// its own apostrophe when read.
const QString kFormulaStarts = QStringLiteral("=+-@\t\r'");

QString guarded(const QString& text) {
    return !text.isEmpty() && kFormulaStarts.contains(text.front()) ? u'\'' + text : text;
}

QString unguarded(const QString& text) {
    // Only an apostrophe before one of the guarded characters is removed: '=1+2 gives =1+2, but
    // 'til from another program stays as it is.
    return text.size() >= 2 && text.front() == u'\'' && kFormulaStarts.contains(text[1])
               ? text.sliced(1)
               : text;
}

QString field(const QString& text) {
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') &&
        !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

struct Row {
    QStringList fields;
    int line = 0; // where the row starts, from 1
};

// Splits RFC 4180 text into rows; a quoted field may hold line breaks.
Result<std::vector<Row>> rowsOf(const QString& text) {
    std::vector<Row> rows;
    Row row{{}, 1};
    QString current;
    bool quoted = false;
    // True once the current field has a character or an opening quote. A quote after that is plain
    // text, so the one in 5" mic is kept.
    bool fieldStarted = false;
    int line = 1;
    int quoteLine = 0;
    const auto endRow = [&] {
        row.fields << current;
        current.clear();
        fieldStarted = false;
        rows.push_back(std::move(row));
        // line has already moved past the break when the loop calls this, so the next row gets its
        // own starting line.
        row = Row{{}, line};
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                // A doubled quote stands for one; the extra step skips its second half, which
                // would otherwise close the field.
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    current += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == u'\n')
                    ++line;
                current += c;
            }
            continue;
        }
        if (c == u'"' && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
            quoteLine = line;
        } else if (c == u',') {
            row.fields << current;
            current.clear();
            fieldStarted = false;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            ++line;
            endRow();
        } else {
            current += c;
            fieldStarted = true;
        }
        // One row above the limit is allowed for the header. Blank rows count here too.
        if (rows.size() > static_cast<size_t>(kMaxImportedMarkers) + 1) {
            return importError(QStringLiteral("The file holds more than %1 rows, more than one "
                                              "import takes.")
                                   .arg(kMaxImportedMarkers));
        }
    }
    if (quoted) {
        return importError(
            QStringLiteral("Line %1: a quoted field is never closed.").arg(quoteLine));
    }
    // Flushes a last row that has no line break. Text ending in a break leaves nothing to flush,
    // while a last row "a," still gets its empty second field.
    if (fieldStarted || !row.fields.isEmpty())
        endRow();
    return rows;
}

} // namespace

QByteArray writeMarkerCsv(const MarkerPoints& markers) {
    QString text = QStringLiteral("#,Name,Start,End,Length,Note\r\n");
    int number = 0;
    for (const MarkerPoint& marker : markers) {
        const QString at = formatMinutesSeconds(marker.seconds);
        text += QString::number(++number) + u',' + field(guarded(singleLine(marker.note))) + u',' +
                at + u',' + at + u',' + QStringLiteral("0:00.000") + u',' +
                field(guarded(marker.note)) + QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

Result<ReadMarkers> readMarkerCsv(const QByteArray& bytes) {
    const auto text = decodeText(bytes);
    if (!text)
        return text.error();
    const auto rows = rowsOf(*text);
    if (!rows)
        return rows.error();
    const auto isBlank = [](const Row& row) {
        // rowsOf gives an empty line as one empty field. A row of bare commas has more fields and
        // is not skipped.
        return row.fields.size() == 1 && row.fields.front().trimmed().isEmpty();
    };
    auto next = rows->begin();
    while (next != rows->end() && isBlank(*next))
        ++next;
    if (next == rows->end())
        return ReadMarkers{};
    const QStringList header = next->fields;
    const auto column = [&](const QString& name) -> qsizetype {
        for (qsizetype i = 0; i < header.size(); ++i) {
            if (header[i].trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    };
    const qsizetype start = column(QStringLiteral("Start"));
    const qsizetype name = column(QStringLiteral("Name"));
    const qsizetype note = column(QStringLiteral("Note"));
    if (start < 0) {
        return importError(QStringLiteral("Line %1 is not the header of a marker list: it "
                                          "should name the columns #,Name,Start,End,Length,"
                                          "Note.")
                               .arg(next->line));
    }
    ReadMarkers markers;
    for (++next; next != rows->end(); ++next) {
        if (isBlank(*next))
            continue;
        const auto at = parseClockTime(next->fields.value(start));
        if (!at) {
            return importError(QStringLiteral("Line %1: the start \"%2\" is not a time such as "
                                              "1:15.250.")
                                   .arg(next->line)
                                   .arg(next->fields.value(start).left(40)));
        }
        // rowsOf tests its limit inside its loop, so a last row without a line break can still be
        // one too many; it is caught here.
        if (static_cast<int>(markers.size()) >= kMaxImportedMarkers) {
            return importError(QStringLiteral("The file holds more than %1 markers, more than "
                                              "one import takes.")
                                   .arg(kMaxImportedMarkers));
        }
        QString body = note >= 0 ? unguarded(next->fields.value(note)) : QString();
        // Name is only the fallback because writeMarkerCsv puts just the note's first line there.
        if (body.isEmpty() && name >= 0)
            body = unguarded(next->fields.value(name));
        markers.push_back({*at, body, QStringLiteral("line %1").arg(next->line)});
    }
    return markers;
}

} // namespace tc::markers
