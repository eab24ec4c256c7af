#pragma once

#include "core/schema/structs/search_result_item_struct.h"
#include "core/values/error.h"

#include <QChar>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace tc {

// The keyboard selection of the search popup is a search result code: a
// section letter ("S" sets, "P" playlists, "T" tracks, "N" notes) followed
// by the 0-based position of the hit in that section ("P0" is the first
// playlist hit). No selection is no code. For s sets, p playlists, t tracks
// and n notes the code sequence is S0..S(s-1), P0..P(p-1), T0..T(t-1),
// N0..N(n-1).

// A code split into its letter and number.
struct SearchResultCodeParts {
    QChar letter;
    qint64 number = 0;
    friend bool operator==(const SearchResultCodeParts&, const SearchResultCodeParts&) = default;
};

// Reads a code: the first character is the letter, the rest must be a decimal
// integer (ASCII digits with an optional leading "-" or "+", no blanks, within
// 64 bits). Otherwise an InvalidArgument error ("" and "S", "Sx", "S 1", "S0x1"
// cannot be read).
Result<SearchResultCodeParts> readSearchResultCode(const QString& code);

// The code one step forward or back from `current` in the sequence for the
// given section sizes, wrapping at both ends. No selection, or a code not in
// the sequence (the lists changed), moves to the first code forward and the
// last code backward. None when there are no hits at all. An InvalidArgument
// error when `current` cannot be read (see readSearchResultCode); the caller
// then keeps its selection.
Result<std::optional<QString>> getNextSearchResultCode(qsizetype setsCount,
                                                       qsizetype playlistsCount,
                                                       qsizetype tracksCount,
                                                       const std::optional<QString>& current,
                                                       bool forward,
                                                       qsizetype notesCount = 0);

// The selection a code names: "S", "P", "T" or "N" give SET, PLAYLIST, TRACK
// or NOTE with the code's number as index ("P3" gives PLAYLIST, 3); any other
// letter gives
// SET with index -1, and so does no code. The item's other settings are the
// defaults. An InvalidArgument error when the code cannot be read (see
// readSearchResultCode); the caller then opens nothing.
Result<SearchResultItemStruct> parseSearchResultCode(const std::optional<QString>& code);

} // namespace tc
