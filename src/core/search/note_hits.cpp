/*
 * Turns hits of the notes index into NoteHit values and picks the line of a note to show, with the
 * matched parts marked. searchNotesReportingFailure queries through the manager and passes each
 * hit to noteHitOf, which checks the document path before reading attributes. noteMatchingLine
 * works separately: it scores each line with marksIn, which matches on folded text and uses
 * foldLine's offset tables to return positions in the original line. No state is kept between
 * calls.
 */
#include "core/search/note_hits.h"

#include "core/search/search_text.h"
#include "core/values/document_reference.h"

#include <QDebug>

#include <algorithm>
#include <set>

namespace tc {

namespace {

// A missing attribute and one that is not text both read as "", so callers need no type check.
QString textAttribute(const ValueMap& attributes, const QString& key) {
    const Value value = attributes.value(key);
    const QString* text = value.getIf<QString>();
    return text ? *text : QString();
}

// A "users/<id>" path, else "".
QString userPath(const ValueMap& attributes, const QString& key) {
    const QString path = textAttribute(attributes, key);
    const auto reference = DocumentReference::tryParse(path);
    return reference && reference->parent().path() == QLatin1String("users") ? path : QString();
}

} // namespace

std::optional<NoteHit> noteHitOf(const SearchHit& hit) {
    // For "tracks/t1/markers/m1" the marker is m1 and the track, two parents up, is t1. A path of
    // another shape gives none.
    const auto marker = DocumentReference::tryParse(hit.objectID);
    if (!marker || marker->parent().id() != QLatin1String("markers")) {
        return std::nullopt;
    }
    const auto track = marker->parent().parent();
    if (!track || track->parent().path() != QLatin1String("tracks")) {
        return std::nullopt;
    }
    // A missing track_ref is accepted because the path already names the track; one that names a
    // different track rejects the hit.
    const QString trackRef = textAttribute(hit.attributes, QStringLiteral("track_ref"));
    if (!trackRef.isEmpty() && trackRef != track->path()) {
        return std::nullopt;
    }
    NoteHit note;
    note.markerPath = marker->path();
    note.markerId = marker->id();
    note.trackPath = track->path();
    note.trackId = track->id();
    note.note = textAttribute(hit.attributes, QStringLiteral("note_as_markdown"));
    // The first key holding a number wins, so the fractional position goes before the whole one.
    // Negative values become 0.0, and with 0.0 as the first argument std::max also turns a NaN
    // into 0.0. If neither is a number, the field keeps its initial value.
    for (const QString& key : {QStringLiteral("timeline_location_in_seconds_as_double"),
                               QStringLiteral("timeline_location_in_seconds")}) {
        const Value seconds = hit.attributes.value(key);
        if (seconds.isNumber()) {
            note.seconds = std::max(0.0, seconds.toDouble());
            break;
        }
    }
    // The first key with a valid user path wins: last editor, then creator, then owner.
    for (const QString& key : {QStringLiteral("updated_by"),
                               QStringLiteral("created_by"),
                               QStringLiteral("owner_ref")}) {
        note.authorPath = userPath(hit.attributes, key);
        if (!note.authorPath.isEmpty()) {
            break;
        }
    }
    return note;
}

void searchNotesReportingFailure(const QString& term,
                                 QObject* context,
                                 std::function<void(Result<std::vector<NoteHit>>)> done,
                                 LKAlgoliaManager& manager) {
    manager.algoliaQueryReportingFailure(
        notesIndexName(),
        term,
        context,
        [done = std::move(done)](Result<std::vector<SearchHit>> hits) {
            if (!hits) {
                done(hits.error());
                return;
            }
            std::vector<NoteHit> notes;
            notes.reserve(hits->size());
            for (const SearchHit& hit : *hits) {
                if (auto note = noteHitOf(hit)) {
                    notes.push_back(std::move(*note));
                } else {
                    qDebug().noquote() << QStringLiteral("Skipping search hit markers/%1: it is "
                                                         "not a marker's document path")
                                              .arg(hit.objectID);
                }
            }
            done(std::move(notes));
        });
}

namespace {

// One line of a note, folded code point by code point, with where each
// folded code point came from.
struct FoldedLine {
    // The three containers stay equal in length; one index describes the same folded code point in
    // each.
    std::u32string folded;
    std::vector<qsizetype> from; // UTF-16 offset in the line of each folded code point
    std::vector<qsizetype> to;   // and the end of the code point it came from
};

FoldedLine foldLine(const QString& line) {
    FoldedLine out;
    for (qsizetype i = 0; i < line.size();) {
        // A surrogate pair is folded as one unit of length 2; a lone surrogate counts as 1.
        const qsizetype length =
            line.at(i).isHighSurrogate() && i + 1 < line.size() && line.at(i + 1).isLowSurrogate()
                ? 2
                : 1;
        // Folding may yield several code points; each gets the full range of its source, so a mark
        // never splits the original character.
        const std::u32string folded = searchindex::foldText(line.mid(i, length));
        for (const char32_t c : folded) {
            out.folded.push_back(c);
            out.from.push_back(i);
            out.to.push_back(i + length);
        }
        // For "e" followed by a combining accent that folds to nothing, the end of "e" moves from
        // 1 to 2, so a mark on it covers the accent too. Further such marks extend it again.
        if (folded.empty() && !out.to.empty() && out.to.back() == i) {
            out.to.back() = i + length; // a mark joins the code point before it
        }
        i += length;
    }
    return out;
}

// Gives at most one mark per word of the line, as UTF-16 ranges with an exclusive end. The score
// in matched counts distinct term words, so a line repeating one term word gets two marks but
// scores 1.
std::vector<std::pair<qsizetype, qsizetype>>
marksIn(const QString& line, const std::vector<std::u32string>& words, size_t* matched) {
    const FoldedLine folded = foldLine(line);
    std::vector<std::pair<qsizetype, qsizetype>> marks;
    std::set<size_t> found;
    for (const searchindex::WordSpan& span : searchindex::splitWordSpans(folded.folded)) {
        const std::u32string_view word(folded.folded.data() + span.start, span.length);
        size_t best = 0;
        for (size_t w = 0; w < words.size(); ++w) {
            // A term word matches at the start of a word only, and the longest match sets the
            // mark: "so" and "solo" on "soloist" mark "solo".
            if (word.substr(0, words[w].size()) == words[w] && words[w].size() > best) {
                best = words[w].size();
                found.insert(w);
            }
        }
        if (best > 0) {
            // The end comes from the last matched code point, hence the minus 1: a match of 4
            // starting at folded index 6 ends at to[9].
            marks.emplace_back(folded.from[span.start], folded.to[span.start + best - 1]);
        }
    }
    *matched = found.size();
    return marks;
}

} // namespace

NoteLine noteMatchingLine(const QString& note, const QString& term) {
    const std::vector<std::u32string> words = searchindex::termWords(term);
    QString normalised = note;
    // The pair must be replaced first; otherwise each one would become two breaks and add an empty
    // line.
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = normalised.split(QLatin1Char('\n'));
    qsizetype chosen = -1;
    size_t best = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        size_t matched = 0;
        marksIn(lines.at(i), words, &matched);
        // The strict comparison keeps the earliest of equally good lines and leaves a line without
        // matches unchosen.
        if (matched > best) {
            best = matched;
            chosen = i;
        }
    }
    // Without a match, the first line that is not blank is shown.
    if (chosen < 0) {
        for (qsizetype i = 0; i < lines.size() && chosen < 0; ++i) {
            if (!lines.at(i).trimmed().isEmpty()) {
                chosen = i;
            }
        }
    }
    NoteLine out;
    if (chosen < 0) {
        return out;
    }
    QString line = lines.at(chosen);
    // Blanks at both ends go.
    qsizetype first = 0;
    while (first < line.size() && line.at(first).isSpace()) {
        ++first;
    }
    qsizetype last = line.size();
    while (last > first && line.at(last - 1).isSpace()) {
        --last;
    }
    line = line.mid(first, last - first);
    size_t matched = 0;
    // Trimming shifted the offsets, so the marks are computed again on the trimmed line.
    auto marks = marksIn(line, words, &matched);
    if (line.size() > maxNoteLineLength) {
        // A window around the first match, starting at a word's start.
        qsizetype start = marks.empty() ? 0 : std::max<qsizetype>(0, marks.front().first - 30);
        // For a match at 100 the start is 70 and moves back to a word's start, but no further than
        // 55. Without marks start is 0, so marks.front() is not evaluated.
        while (start > 0 && !line.at(start - 1).isSpace() && marks.front().first - start < 45) {
            --start;
        }
        // Neither edge may split a surrogate pair: the start moves back to include it, the end
        // moves back to leave it out.
        if (start > 0 && line.at(start).isLowSurrogate()) {
            --start;
        }
        // The limit counts UTF-16 units of the note's text; the ellipses come on top.
        qsizetype end = std::min(line.size(), start + maxNoteLineLength);
        if (end < line.size() && line.at(end).isLowSurrogate()) {
            --end;
        }
        const QString prefix = start > 0 ? QStringLiteral("\u2026") : QString();
        const QString suffix = end < line.size() ? QStringLiteral("\u2026") : QString();
        std::vector<std::pair<qsizetype, qsizetype>> kept;
        for (const auto& [from, to] : marks) {
            // A mark cut by the window is dropped whole. The others shift: 100 to 104 with start
            // 70 and a one-unit prefix becomes 31 to 35.
            if (from >= start && to <= end) {
                kept.emplace_back(from - start + prefix.size(), to - start + prefix.size());
            }
        }
        out.text = prefix + line.mid(start, end - start) + suffix;
        out.marks = std::move(kept);
        return out;
    }
    out.text = line;
    out.marks = std::move(marks);
    return out;
}

} // namespace tc
