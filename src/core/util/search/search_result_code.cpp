/*
 * Steps and decodes the search selection by treating the S, P, T and N sections as one flat
 * sequence. Both the stepping and the parsing read their code through readSearchResultCode and
 * pass its error on, so they accept the same text. Stepping turns the code into a flat position,
 * moves it by one and turns it back into a letter and number. Only stepping looks at the section
 * sizes, so a parsed index can lie outside its list.
 */
#include "core/util/search/search_result_code.h"

#include <array>
#include <limits>
#include <utility>

namespace tc {
namespace {

Error unreadable(const QString& code) {
    return Error{ErrorCode::InvalidArgument,
                 QStringLiteral("The search result code \"%1\" cannot be read: it must be a "
                                "letter followed by a decimal number.")
                     .arg(code)};
}

} // namespace

Result<SearchResultCodeParts> readSearchResultCode(const QString& code) {
    if (code.size() < 2) {
        return unreadable(code);
    }
    qsizetype i = 1;
    bool negative = false;
    if (code.at(i) == u'-' || code.at(i) == u'+') {
        negative = code.at(i) == u'-';
        ++i;
    }
    if (i >= code.size()) {
        return unreadable(code);
    }
    // Accumulated as a negative number, whose range includes the 64-bit minimum.
    qint64 value = 0;
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    for (; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c < u'0' || c > u'9') {
            return unreadable(code);
        }
        const int digit = c.unicode() - u'0';
        // Division truncates toward zero, so this catches overflow before it happens: at
        // -922337203685477580 a digit 8 still fits and gives the minimum, a digit 9 is refused.
        if (value < (min + digit) / 10) {
            return unreadable(code);
        }
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so its digits are accepted only after a "-".
        if (value == min) {
            return unreadable(code);
        }
        value = -value;
    }
    return SearchResultCodeParts{code.at(0), value};
}

Result<std::optional<QString>> getNextSearchResultCode(qsizetype setsCount,
                                                       qsizetype playlistsCount,
                                                       qsizetype tracksCount,
                                                       const std::optional<QString>& current,
                                                       bool forward,
                                                       qsizetype notesCount) {
    // Number -1 matches no section, so no selection is handled like a code that is absent from the
    // sequence.
    SearchResultCodeParts parts{QLatin1Char('S'), -1};
    if (current) {
        Result<SearchResultCodeParts> read = readSearchResultCode(*current);
        if (!read) {
            return read.error();
        }
        parts = *read;
    }
    const std::array<std::pair<QChar, qsizetype>, 4> sections{{
        {QLatin1Char('S'), std::max<qsizetype>(setsCount, 0)},
        {QLatin1Char('P'), std::max<qsizetype>(playlistsCount, 0)},
        {QLatin1Char('T'), std::max<qsizetype>(tracksCount, 0)},
        {QLatin1Char('N'), std::max<qsizetype>(notesCount, 0)},
    }};
    // The position of the current code in the sequence, -1 when absent.
    qsizetype length = 0;
    qsizetype position = -1;
    for (const auto& [letter, count] : sections) {
        // The number is added to the sizes of the sections before it: with 2 sets and 3 playlists,
        // "P1" is position 2 + 1 = 3.
        if (letter == parts.letter && parts.number >= 0 && parts.number < count) {
            position = length + static_cast<qsizetype>(parts.number);
        }
        length += count;
    }
    if (length == 0) {
        return std::optional<QString>();
    }
    // An absent code (-1) steps forward to 0 and backward to -2, which wraps to the last position
    // just as -1 from the first does.
    qsizetype next = forward ? (position + 1 < length ? position + 1 : 0) : position - 1;
    if (next < 0) {
        next = length - 1;
    }
    // Subtracting each passed section leaves the number within its own: position 4 with 2 sets and
    // 3 playlists gives "P2". Empty sections are skipped.
    for (const auto& [letter, count] : sections) {
        if (next < count) {
            return std::optional<QString>(letter + QString::number(next));
        }
        next -= count;
    }
    return std::optional<QString>(); // not reached: next < length
}

Result<SearchResultItemStruct> parseSearchResultCode(const std::optional<QString>& code) {
    auto item = [](SearchResultType type, qint64 index) {
        return SearchResultItemStruct(SearchResultItemStruct::Fields{type, index});
    };
    if (!code) {
        return item(SearchResultType::SET, -1);
    }
    Result<SearchResultCodeParts> read = readSearchResultCode(*code);
    if (!read) {
        return read.error();
    }
    switch (read->letter.unicode()) {
    case u'S':
        return item(SearchResultType::SET, read->number);
    case u'P':
        return item(SearchResultType::PLAYLIST, read->number);
    case u'T':
        return item(SearchResultType::TRACK, read->number);
    case u'N':
        return item(SearchResultType::NOTE, read->number);
    default:
        return item(SearchResultType::SET, -1);
    }
}

} // namespace tc
