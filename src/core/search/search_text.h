#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text matching of the embedded search index: how names and terms are folded,
// split into words and compared.
namespace tc::searchindex {

// A text as the index compares it, as Unicode code points: case-folded,
// compatibility-decomposed (so "ﬁ" is "fi" and full-width letters are plain)
// with every combining mark removed, so "Café" and "CAFE" both fold to "cafe".
std::u32string foldText(const QString& text);

// The words of a folded text. A word is a run of letters and digits; every
// other symbol (an emoji, "€", "♫") is a word of one code point by itself;
// white space, punctuation and control characters only separate words. So
// "Rock'n'Roll (Live) 🔥" gives rock, n, roll, live, 🔥.
std::vector<std::u32string> splitWords(std::u32string_view folded);

// Where each word of splitWords lies in the folded text (code point offsets).
struct WordSpan {
    size_t start = 0;
    size_t length = 0;
};
std::vector<WordSpan> splitWordSpans(std::u32string_view folded);

// The longest term a search reads, in code points: the rest of a longer term
// is ignored, as the hosted search service does. This bounds the work of one
// search whatever is typed or pasted.
inline constexpr qsizetype maxTermLength = 512;

// The first maxTermLength code points of term (a surrogate pair is never cut
// in half).
QString cutTerm(const QString& term);

// The distinct words of a term, in the order they first appear, after the
// term is cut (cutTerm) and folded. Linear in the term's length.
std::vector<std::u32string> termWords(const QString& term);

// The name as the index ranks and compares it: the folded words joined by
// single blanks ("Rock'n'Roll  (LIVE)" gives "rock n roll live").
std::u32string searchName(const QString& name);

// UTF-8 of code points (surrogates and values past U+10FFFF cannot occur in
// folded text; they would be written as U+FFFD).
QByteArray toUtf8(std::u32string_view text);

// How a term word matches a name, best first.
enum class MatchClass {
    WholeWord = 0,  // equals a word of the name
    WordStart = 1,  // begins a longer word of the name
    InsideWord = 2, // occurs in a word of the name after its first character
};

// The best class in which `word` matches one of nameWords; none when it occurs
// in none of them. Words never match across word boundaries.
std::optional<MatchClass> bestMatch(const std::vector<std::u32string>& nameWords,
                                    std::u32string_view word);

// The class in which a name matches a whole term: every term word must match
// (else none), and the name ranks by its weakest word ("mix set" ranks "Mix
// Set" as WholeWord, "Mix Settings" as WordStart).
std::optional<MatchClass> termMatch(const std::vector<std::u32string>& nameWords,
                                    const std::vector<std::u32string>& termWords);

// termMatch for notes, which match a term's words only as whole words or at
// the start of words (never inside one): WholeWord or WordStart, or none.
std::optional<MatchClass> noteTermMatch(const std::vector<std::u32string>& noteWords,
                                        const std::vector<std::u32string>& termWords);

} // namespace tc::searchindex
