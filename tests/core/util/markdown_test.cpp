/*
 * Checks that each occurrence of a search term in plain text is made bold in Markdown, ignoring
 * letter case and taking the term literally. Each case gives a text, a term and the exact output,
 * including the zero-width space entity (&#8203;) after each bold part and the two spaces that
 * turn a newline into a Markdown line break.
 */
#include "core/util/markdown.h"

#include <gtest/gtest.h>

namespace tc {
namespace {

// The name becomes part of the test's name, so GoogleTest needs it to be unique and made of
// letters, digits or underscores.
struct BoldCase {
    const char* name;
    const char* text;
    const char* term;
    const char* expected;
};

class PlainToBoldMarkdownTest : public ::testing::TestWithParam<BoldCase> {};

TEST_P(PlainToBoldMarkdownTest, BoldsEveryOccurrenceOfTheTerm) {
    const auto& c = GetParam();
    EXPECT_EQ(plainToBoldMarkdown(QString::fromUtf8(c.text), QString::fromUtf8(c.term)),
              QString::fromUtf8(c.expected));
}

// Matches are trimmed before they are wrapped: " mix" in "big mix" loses its space and gives
// "big**mix**", and a lone space leaves an empty "****". In "5*" the matched star sits between two
// pairs, which makes five stars.
INSTANTIATE_TEST_SUITE_P(
    Markdown,
    PlainToBoldMarkdownTest,
    ::testing::Values(
        BoldCase{"KeepsTheLetterCaseOfTheText", "Intro Mix", "mix", "Intro **Mix**&#8203;"},
        BoldCase{"EmptyTermOnlyBreaksLines", "a\nb\n", "", "a  \nb  \n"},
        BoldCase{"NoMatch", "Intro", "zz", "Intro"},
        BoldCase{"EveryOccurrence",
                 "mix MIX Mix",
                 "mix",
                 "**mix**&#8203; **MIX**&#8203; **Mix**&#8203;"},
        BoldCase{"NonOverlapping", "aaa", "aa", "**aa**&#8203;a"},
        BoldCase{"TrimsTheMatch", "big mix", " mix", "big**mix**&#8203;"},
        BoldCase{"BlankTermBoldsNothingVisible", "a b", " ", "a****&#8203;b"},
        BoldCase{"LineBreaksBeforeMatching", "Live\nMix", "mix", "Live  \n**Mix**&#8203;"},
        BoldCase{"NonAsciiCaseInsensitive", "Über Alles", "über", "**Über**&#8203; Alles"},
        BoldCase{"WholeText", "Mix", "MIX", "**Mix**&#8203;"},
        // Characters with a meaning in patterns match only themselves.
        BoldCase{"OpenParenthesis", "Song (live)", "(", "Song **(**&#8203;live)"},
        BoldCase{"UnbalancedBracket", "a[1] a[2]", "a[", "**a[**&#8203;1] **a[**&#8203;2]"},
        BoldCase{"Star", "5*", "*", "5*****&#8203;"},
        BoldCase{"DotIsNotAnyCharacter", "abc", ".", "abc"},
        BoldCase{"Backslash", "C:\\x", "\\", "C:**\\**&#8203;x"},
        BoldCase{"AlternationIsLiteral", "a|b a", "a|b", "**a|b**&#8203; a"},
        BoldCase{"QuantifierOnNothing", "x+y", "+", "x**+**&#8203;y"},
        BoldCase{"EmptyGroupIsLiteral", "()", "()", "**()**&#8203;"},
        BoldCase{"CatastrophicPatternIsLiteral",
                 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!",
                 "(a+)+$",
                 "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!"}),
    [](const ::testing::TestParamInfo<BoldCase>& p) { return std::string(p.param.name); });

} // namespace
} // namespace tc
