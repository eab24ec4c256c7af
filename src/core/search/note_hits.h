#pragma once

#include "core/search/lk_algolia_manager.h"
#include "core/search/search_service.h"
#include "core/values/error.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tc {

// The search index of the markers' notes, "markers": one record per marker
// (objectID the marker's document path, "tracks/T/markers/M"), with the
// marker's fields, the track's path as "track_ref", and what the marker
// takes from its track: "read_allowed" (a marker's readers are its track's)
// and "track_is_deleted".
inline QString notesIndexName() {
    return QStringLiteral("markers");
}

// A note found: the marker, its track, what the popup shows of it.
struct NoteHit {
    QString markerPath; // "tracks/T/markers/M"
    QString markerId;
    QString trackPath; // "tracks/T"
    QString trackId;
    QString note;       // the note as typed (markdown source)
    double seconds = 0; // the marker's time on its track
    // "users/<uid>" of who wrote the note as it reads now: "updated_by", else
    // "created_by", else "owner_ref"; "" when the record names nobody.
    QString authorPath;
    friend bool operator==(const NoteHit&, const NoteHit&) = default;
};

// The note a hit stands for; none when its objectID is not a marker's path
// (what the record says about the track must agree with it).
std::optional<NoteHit> noteHitOf(const SearchHit& hit);

// The notes that match a term, through the app's search client (its fixed
// parameters: at most LKAlgoliaManager::hitsPerPage hits, only notes the
// signed-in user may read, neither the marker nor its track deleted). Hits
// that are not markers are left out with the debug line "Skipping search
// hit markers/<objectID>". A failed query answers its Error (already logged
// by the manager). Answers come later, on context's thread.
void searchNotesReportingFailure(const QString& term,
                                 QObject* context,
                                 std::function<void(Result<std::vector<NoteHit>>)> done,
                                 LKAlgoliaManager& manager = LKAlgoliaManager::instance());

// The line of a note that the popup shows for a term, and where the term's
// words are in it.
struct NoteLine {
    // The line as typed (never rendered: markdown shows as its source),
    // blanks at both ends removed; a long line is cut to about
    // maxNoteLineLength characters around its first match, with "…" where
    // it was cut.
    QString text;
    // [start, end) UTF-16 offsets in `text` of each match: every start of a
    // word of `text` that a term word begins (compared as the index compares,
    // folded), in order, not overlapping.
    std::vector<std::pair<qsizetype, qsizetype>> marks;
    friend bool operator==(const NoteLine&, const NoteLine&) = default;
};

inline constexpr qsizetype maxNoteLineLength = 120;

// The first line of the note that holds the most of the term's words; the
// first line that is not blank when none holds any.
NoteLine noteMatchingLine(const QString& note, const QString& term);

} // namespace tc
