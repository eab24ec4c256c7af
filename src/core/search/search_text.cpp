/*
 * Turns text into folded words and grades how well the words of a term fit those of a name or a
 * note. Text passes through foldText, then splitWordSpans, whose spans splitWords copies out;
 * termWords and searchName run that whole chain for a term and a name. The matching functions
 * compare code point by code point and fold nothing themselves, so both word lists must come from
 * the same folding. The functions keep no state between calls.
 */
#include "core/search/search_text.h"

#include <QChar>

#include <algorithm>
#include <unordered_set>

namespace tc::searchindex {

namespace {

// Spacing marks count as well as accents, so the vowel signs of Indic scripts are dropped too. An
// emoji's variation selector is also a mark: U+2764 U+FE0F folds to U+2764 alone.
bool isMark(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

enum class CharKind { Word, Symbol, Separator };

// Expects folded text. A combining mark would land in Separator, so an accented letter in
// decomposed form would break its word in two if foldText had not removed the mark first.
CharKind kindOf(char32_t c) {
    if (QChar::isLetterOrNumber(c)) {
        return CharKind::Word;
    }
    switch (QChar::category(c)) {
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other:
        return CharKind::Symbol;
    default:
        return CharKind::Separator;
    }
}

} // namespace

std::u32string foldText(const QString& text) {
    // Fold case first: a few capitals decompose differently from their small
    // letters. Then decompose and drop the marks.
    const QString decomposed =
        text.toCaseFolded().normalized(QString::NormalizationForm_KD).toCaseFolded();
    // One element per code point, not per UTF-16 unit, which is what makes the span offsets code
    // point offsets. The UTF-16 size reserved is an upper bound. The second case folding above
    // catches capitals that only the decomposition brings out: "™" becomes "TM", then "tm".
    std::u32string out;
    out.reserve(static_cast<size_t>(decomposed.size()));
    for (const char32_t c : decomposed.toStdU32String()) {
        if (!isMark(c)) {
            out.push_back(c);
        }
    }
    return out;
}

std::vector<WordSpan> splitWordSpans(std::u32string_view folded) {
    std::vector<WordSpan> spans;
    // A length of 0 means that no word is open; start counts only while length is above 0. For
    // "ab♫c" the symbol at 2 first closes {0, 2}, then adds {2, 1}, and the end of the text closes
    // {3, 1}.
    size_t start = 0;
    size_t length = 0;
    for (size_t i = 0; i < folded.size(); ++i) {
        const CharKind kind = kindOf(folded[i]);
        if (kind == CharKind::Word) {
            if (length == 0) {
                start = i;
            }
            ++length;
            continue;
        }
        if (length > 0) {
            spans.push_back({start, length});
            length = 0;
        }
        if (kind == CharKind::Symbol) {
            spans.push_back({i, 1});
        }
    }
    // A word that runs to the end of the text has no separator after it to close it.
    if (length > 0) {
        spans.push_back({start, length});
    }
    return spans;
}

std::vector<std::u32string> splitWords(std::u32string_view folded) {
    std::vector<std::u32string> words;
    for (const WordSpan& span : splitWordSpans(folded)) {
        words.emplace_back(folded.substr(span.start, span.length));
    }
    return words;
}

QString cutTerm(const QString& term) {
    qsizetype codePoints = 0;
    for (qsizetype i = 0; i < term.size(); ++i) {
        // Tested before the code point at i is counted, so i is the end of the first maxTermLength
        // code points. For 513 emoji of two units each it returns at i = 1024, which keeps 512
        // whole pairs. A lone surrogate counts as one code point.
        if (codePoints == maxTermLength) {
            return term.left(i);
        }
        if (term.at(i).isHighSurrogate() && i + 1 < term.size() &&
            term.at(i + 1).isLowSurrogate()) {
            ++i;
        }
        ++codePoints;
    }
    return term;
}

std::vector<std::u32string> termWords(const QString& term) {
    // The cut applies to the text as typed; folding may lengthen it again, as "ﬁ" becomes two
    // letters, so the words together can exceed maxTermLength.
    std::vector<std::u32string> words = splitWords(foldText(cutTerm(term)));
    // Views of the words in `words`, which is left unchanged while they live.
    std::unordered_set<std::u32string_view> seen;
    seen.reserve(words.size());
    std::vector<std::u32string> distinct;
    distinct.reserve(words.size());
    for (const std::u32string& word : words) {
        if (seen.insert(word).second) {
            distinct.push_back(word);
        }
    }
    return distinct;
}

// Symbols are words here too, so "A♫B" gives "a ♫ b". A name of punctuation alone gives an empty
// string.
std::u32string searchName(const QString& name) {
    std::u32string out;
    for (const std::u32string& word : splitWords(foldText(name))) {
        if (!out.empty()) {
            out.push_back(U' ');
        }
        out += word;
    }
    return out;
}

QByteArray toUtf8(std::u32string_view text) {
    QByteArray out;
    out.reserve(static_cast<qsizetype>(text.size()));
    for (char32_t c : text) {
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = 0xFFFD;
        }
        // Each branch puts the high bits into the lead byte and six bits into each byte after it:
        // U+266B gives E2 99 AB.
        if (c < 0x80) {
            out.append(static_cast<char>(c));
        } else if (c < 0x800) {
            out.append(static_cast<char>(0xC0 | (c >> 6)));
            out.append(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.append(static_cast<char>(0xE0 | (c >> 12)));
            out.append(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.append(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.append(static_cast<char>(0xF0 | (c >> 18)));
            out.append(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.append(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.append(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::optional<MatchClass> bestMatch(const std::vector<std::u32string>& nameWords,
                                    std::u32string_view word) {
    // An empty word would count as the start of every name word.
    if (word.empty()) {
        return std::nullopt;
    }
    std::optional<MatchClass> best;
    for (const std::u32string& candidate : nameWords) {
        if (candidate.size() < word.size()) {
            continue;
        }
        // A whole word ends the search, as nothing ranks better. A word start replaces an earlier
        // inside match but is never replaced by one: for "set" in "reset settings", InsideWord is
        // found first and WordStart is returned.
        if (std::u32string_view(candidate).substr(0, word.size()) == word) {
            if (candidate.size() == word.size()) {
                return MatchClass::WholeWord;
            }
            best = MatchClass::WordStart;
        } else if (!best && std::u32string_view(candidate).find(word, 1) != std::u32string::npos) {
            best = MatchClass::InsideWord;
        }
    }
    return best;
}

std::optional<MatchClass> termMatch(const std::vector<std::u32string>& nameWords,
                                    const std::vector<std::u32string>& termWords) {
    if (termWords.empty()) {
        return std::nullopt;
    }
    MatchClass worst = MatchClass::WholeWord;
    for (const std::u32string& word : termWords) {
        const auto match = bestMatch(nameWords, word);
        if (!match) {
            return std::nullopt;
        }
        // Larger enum values are weaker matches, so max keeps the weakest; the order of MatchClass
        // must stay as it is. Neither word order nor reuse matters: "mi mix" matches the single
        // name word "mix" twice and ranks as WordStart.
        worst = std::max(worst, *match);
    }
    return worst;
}

std::optional<MatchClass> noteTermMatch(const std::vector<std::u32string>& noteWords,
                                        const std::vector<std::u32string>& termWords) {
    if (termWords.empty()) {
        return std::nullopt;
    }
    MatchClass worst = MatchClass::WholeWord;
    for (const std::u32string& word : termWords) {
        std::optional<MatchClass> best;
        for (const std::u32string& candidate : noteWords) {
            if (candidate.size() >= word.size() &&
                std::u32string_view(candidate).substr(0, word.size()) == word) {
                // Cannot weaken an earlier result, because a whole word leaves the loop at once
                // and only WordStart can already be stored here.
                best =
                    candidate.size() == word.size() ? MatchClass::WholeWord : MatchClass::WordStart;
                if (*best == MatchClass::WholeWord) {
                    break;
                }
            }
        }
        if (!best) {
            return std::nullopt;
        }
        worst = std::max(worst, *best);
    }
    return worst;
}

} // namespace tc::searchindex
