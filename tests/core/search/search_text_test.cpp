/*
 * Checks the text steps behind name search: folding to plain lower-case letters, splitting into
 * words, cutting a long term, and grading how well a name answers a term. Words travel as UTF-32
 * strings, so fromU32 turns them back into QString before they are compared. The matching tests
 * fold and split the name and the term themselves before calling termMatch, while termWords takes
 * the raw term and does its own cutting and folding. The tables hold one rule per row, with the
 * expected value beside the input.
 */
#include "core/search/search_text.h"
#include "qt_printers.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace tc::searchindex {
namespace {

QString fromU32(const std::u32string& s) {
    return QString::fromStdU32String(s);
}

// Folds before it splits, the same order the matching test uses, so expected lists are written in
// lower case without accents.
QStringList wordsOf(const QString& text) {
    QStringList out;
    for (const auto& w : splitWords(foldText(text))) {
        out << fromU32(w);
    }
    return out;
}

// Both texts are UTF-8 bytes read through QString::fromUtf8. A hex escape in a literal runs on
// while hex digits follow, so the character after one must not be a digit or a letter from a to f.
struct FoldCase {
    const char* input;
    const char* folded;
};

class FoldTextTest : public ::testing::TestWithParam<FoldCase> {};

TEST_P(FoldTextTest, FoldsCaseAndAccents) {
    EXPECT_EQ(fromU32(foldText(QString::fromUtf8(GetParam().input))),
              QString::fromUtf8(GetParam().folded));
}

INSTANTIATE_TEST_SUITE_P(Texts,
                         FoldTextTest,
                         ::testing::Values(FoldCase{"Café", "cafe"},
                                           FoldCase{"CAFÉ", "cafe"},
                                           FoldCase{"Cafe\xcc\x81", "cafe"}, // combining acute
                                           FoldCase{"Ångström Über", "angstrom uber"},
                                           FoldCase{"\xef\xac\x81nal", "final"}, // "fi" ligature
                                           FoldCase{"ＭＩＸ", "mix"},            // full width
                                           FoldCase{"Ça va", "ca va"},
                                           FoldCase{"", ""}));

TEST(SplitWordsTest, SplitsOnBlanksAndPunctuationAndKeepsSymbolsAsWords) {
    EXPECT_EQ(wordsOf(QStringLiteral("Rock'n'Roll (Live) 2024")),
              (QStringList{QStringLiteral("rock"),
                           QStringLiteral("n"),
                           QStringLiteral("roll"),
                           QStringLiteral("live"),
                           QStringLiteral("2024")}));
    // The emoji touches letters on both sides and still comes out as a word of its own.
    // Punctuation also separates words but leaves nothing behind, as the next check shows.
    EXPECT_EQ(wordsOf(QString::fromUtf8("Fire\xf0\x9f\x94\xa5Mix")),
              (QStringList{QStringLiteral("fire"),
                           QString::fromUtf8("\xf0\x9f\x94\xa5"),
                           QStringLiteral("mix")}));
    EXPECT_TRUE(wordsOf(QStringLiteral("  (\"*\") -- ")).isEmpty());
    EXPECT_EQ(wordsOf(QStringLiteral("my_song-final.v2")),
              (QStringList{QStringLiteral("my"),
                           QStringLiteral("song"),
                           QStringLiteral("final"),
                           QStringLiteral("v2")}));
}

// The text has one character of each UTF-8 length: 1 byte for the a, then 2, 3 and 4 bytes, 10 in
// total. The last one lies outside the basic plane and is a surrogate pair in the QString.
TEST(ToUtf8Test, MatchesQtForEveryPlane) {
    const QString text = QString::fromUtf8("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\xa5");
    EXPECT_EQ(toUtf8(text.toStdU32String()), text.toUtf8());
}

struct CutCase {
    const char* name;
    QString term;
    QString cut;
};

class CutTermTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutTermTest, KeepsTheFirst512CodePoints) {
    EXPECT_EQ(cutTerm(GetParam().term), GetParam().cut);
}

const QString fire = QString::fromUtf8("\xf0\x9f\x94\xa5"); // one code point, two UTF-16 units

// The limit counts code points, not UTF-16 units. "ab" 300 times is 600 code points and is cut to
// 256 pairs. The emoji 600 times is 1200 units and keeps 1024 of them, which is 512 emoji. With
// 511 letters before it, the emoji fills units 512 and 513, so a cut by units would split the
// pair. A surrogate without its partner takes one place and leaves room for 511 letters.
INSTANTIATE_TEST_SUITE_P(
    Terms,
    CutTermTest,
    ::testing::Values(
        CutCase{"Short", QStringLiteral("mix set"), QStringLiteral("mix set")},
        CutCase{"Exactly512", QStringLiteral("a").repeated(512), QStringLiteral("a").repeated(512)},
        CutCase{"Longer", QStringLiteral("ab").repeated(300), QStringLiteral("ab").repeated(256)},
        CutCase{"AstralCharactersCountOnce", fire.repeated(600), fire.repeated(512)},
        CutCase{"PairAtTheLimitStaysWhole",
                QStringLiteral("a").repeated(511) + fire + QStringLiteral("b"),
                QStringLiteral("a").repeated(511) + fire},
        CutCase{"LoneSurrogateCountsOnce",
                QString(QChar(0xD83D)) + QStringLiteral("a").repeated(600),
                QString(QChar(0xD83D)) + QStringLiteral("a").repeated(511)}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(TermWordsTest, DistinctFoldedWordsInFirstOrderOfTheCutTerm) {
    const auto words = [](const QString& term) {
        QStringList out;
        for (const auto& w : termWords(term)) {
            out << fromU32(w);
        }
        return out;
    };
    EXPECT_EQ(words(QStringLiteral("b a B c A b")),
              (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
    // The first three words fold to the same "mix" and are kept once; "mixes" stays, because words
    // are compared whole.
    EXPECT_EQ(words(QString::fromUtf8("Mix MIX m\xc3\xafx mixes")),
              (QStringList{QStringLiteral("mix"), QStringLiteral("mixes")}));
    // 40,000 words: only those inside the first 512 code points count.
    const QString head = QStringLiteral("one two ").repeated(64); // 512 code points
    // The head ends in a blank exactly at the limit. One code point more would let in the first
    // letter of "three" as a word "t".
    EXPECT_EQ(words(head + QStringLiteral("three ").repeated(40000)),
              (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
}

// An empty expected value means that the name does not match at all.
struct MatchCase {
    const char* name;
    const char* term;
    std::optional<MatchClass> expected;
};

class TermMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(TermMatchTest, ClassOfTheWeakestWord) {
    const auto& c = GetParam();
    const auto nameWords = splitWords(foldText(QString::fromUtf8(c.name)));
    const auto termWords = splitWords(foldText(QString::fromUtf8(c.term)));
    EXPECT_EQ(termMatch(nameWords, termWords), c.expected) << c.name << " / " << c.term;
}

// The weakest word decides. For "mix set" on "Mix Settings", mix is a whole word but set only
// starts one, so the result is WordStart; on "Remix Set", mix lies inside a word and pulls the
// result down to InsideWord. The order of the words does not count, a single word without a match
// rejects the name, and a term without words matches nothing.
INSTANTIATE_TEST_SUITE_P(
    Names,
    TermMatchTest,
    ::testing::Values(MatchCase{"Mix Set", "mi", MatchClass::WordStart},
                      MatchCase{"Intro Mix", "mi", MatchClass::WordStart},
                      MatchCase{"Remix", "mi", MatchClass::InsideWord},
                      MatchCase{"Mi", "mi", MatchClass::WholeWord},
                      MatchCase{"Mix Set", "set mix", MatchClass::WholeWord},
                      MatchCase{"Mix Settings", "mix set", MatchClass::WordStart},
                      MatchCase{"Remix Set", "mix set", MatchClass::InsideWord},
                      MatchCase{"Mix Set", "mix tes", std::nullopt},
                      MatchCase{"Mix Set", "xse", std::nullopt}, // never across a blank
                      MatchCase{"Café del Mar", "CAFE", MatchClass::WholeWord},
                      MatchCase{"Anything", "", std::nullopt}));

} // namespace
} // namespace tc::searchindex
