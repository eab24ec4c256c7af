/*
 * Feeds documents to the search index through a fixture and checks what searches return: ranking,
 * folding of case and accents, read permission, filters, error codes, cancellation and the stored
 * record. Most tests add or put documents first, then compare the ordered names from a query with
 * a fixed list. Two parameterized suites separate queries that must fail from odd terms that must
 * still get an answer. The last test checks the whole ranking against a plain scan over random
 * names, so a change to the ranking has to be made in its sort as well.
 */
#include "core/search/search_index_record.h"
#include "core/search/search_text.h"
#include "index_fixture.h"

#include <QRandomGenerator>

namespace tc::searchindex::testing {
namespace {

using SearchIndexTest = IndexFixture;

// Reads the literals as UTF-8, so expected names may hold accents and emoji.
QStringList list(std::initializer_list<const char*> names) {
    QStringList out;
    for (const char* n : names) {
        out << QString::fromUtf8(n);
    }
    return out;
}

// For "mi", "Mi" holds it as a whole word. "Mix Set", "Intro Mix" and "Mixed Feelings" have a word
// that starts with it and follow by length: 7, 9, 14. "Amiga" and "Remix" hold it inside a word,
// and with 5 letters each the name decides.
TEST_F(SearchIndexTest, RanksWholeWordThenWordStartThenInsideThenShorterThenByName) {
    for (const char* name :
         {"Something Else", "Remix", "Mixed Feelings", "Intro Mix", "Amiga", "Mix Set", "Mi"}) {
        add(QStringLiteral("tracks"), QString::fromUtf8(name));
    }
    EXPECT_EQ(tracks(QStringLiteral("mi")),
              list({"Mi", "Mix Set", "Intro Mix", "Mixed Feelings", "Amiga", "Remix"}));
    // A longer term moves names between classes: "Mix Set" and "Intro Mix" now hold a whole word,
    // and "Mixed Feelings" alone has only a word start.
    EXPECT_EQ(tracks(QStringLiteral("mix")),
              list({"Mix Set", "Intro Mix", "Mixed Feelings", "Remix"}));
    EXPECT_EQ(tracks(QStringLiteral("MIX")), tracks(QStringLiteral("mix")));
}

// A name ranks by its worst word. "Mix Settings" has "mix" whole but "set" only as a start, so it
// follows the two names with both words whole; "Remix Set" has "mix" only inside and comes later
// still. "Mix" and "Settle" each lack one of the words and drop out.
TEST_F(SearchIndexTest, SeveralWordsMustAllMatchAndRankByTheWeakest) {
    for (const char* name :
         {"Remix Set", "Mix Settings", "Set Mix", "Mix Set", "Mix", "Sunset Remix", "Settle"}) {
        add(QStringLiteral("tracks"), QString::fromUtf8(name));
    }
    EXPECT_EQ(tracks(QStringLiteral("mix set")),
              list({"Mix Set", "Set Mix", "Mix Settings", "Remix Set", "Sunset Remix"}));
    // Word order, extra blanks and a repeated word change neither the hits nor their ranking.
    EXPECT_EQ(tracks(QStringLiteral("set  mix")), tracks(QStringLiteral("mix set")));
    EXPECT_EQ(tracks(QStringLiteral("mix set mix")), tracks(QStringLiteral("mix set")));
    EXPECT_TRUE(tracks(QStringLiteral("mix nothing")).isEmpty());
}

// Both names hold "cafe" as a whole word once folded, so the shorter "CAFE OTTO" (9 characters)
// leads "Café del Mar" (12), whether or not the term has the accent.
TEST_F(SearchIndexTest, IgnoresCaseAndAccentsBothWays) {
    add(QStringLiteral("sets"), QStringLiteral("Café del Mar"));
    add(QStringLiteral("sets"), QStringLiteral("CAFE OTTO"));
    const auto sets = [this](const char* term) {
        return names(query(QStringLiteral("sets"), QString::fromUtf8(term)));
    };
    EXPECT_EQ(sets("cafe"), list({"CAFE OTTO", "Café del Mar"}));
    EXPECT_EQ(sets("Café"), list({"CAFE OTTO", "Café del Mar"}));
    // Here the accent is a separate combining character (U+0301 in UTF-8) after the E, which must
    // fold like the single letter é. The blank after it also ends the hex escape; a D right behind
    // would be read as another hex digit.
    EXPECT_EQ(sets("CAFE\xcc\x81 DEL"), list({"Café del Mar"}));
    EXPECT_EQ(sets("afé"), list({"CAFE OTTO", "Café del Mar"}));
}

TEST_F(SearchIndexTest, AnswersAtMostHitsPerPageAndBreaksTiesOfLongCommonPrefixesByName) {
    // "track 01" .. "track 25" share length and their first seven bytes.
    QStringList all;
    // Added from 25 down to 1, the reverse of the expected order, so answers in order of insertion
    // would fail.
    for (int i = 25; i >= 1; --i) {
        add(QStringLiteral("tracks"), QStringLiteral("Track %1").arg(i, 2, 10, QLatin1Char('0')));
    }
    for (int i = 1; i <= 25; ++i) {
        all << QStringLiteral("Track %1").arg(i, 2, 10, QLatin1Char('0'));
    }
    EXPECT_EQ(tracks(QStringLiteral("track"), 5), all.mid(0, 5));
    EXPECT_EQ(tracks(QStringLiteral("tr"), 10), all.mid(0, 10));
    EXPECT_EQ(tracks(QStringLiteral("ack"), 3), all.mid(0, 3));
    // "1" starts "10" (word start) but is inside "01".
    EXPECT_EQ(tracks(QStringLiteral("track 1"), 4),
              list({"Track 10", "Track 11", "Track 12", "Track 13"}));
    // Zero hits is a valid request with an empty answer, and 1000 is accepted although only 25
    // names exist. The failing cases further down begin at -1 and 1001.
    EXPECT_TRUE(tracks(QStringLiteral("track"), 0).isEmpty());
    EXPECT_EQ(tracks(QStringLiteral("track"), 1000).size(), 25);
}

// The four names have 34, 40, 20 and 35 letters or blanks. The 20-letter one is shorter than each
// of these terms and never matches; it is there to show that a long common start alone does not
// make a hit.
TEST_F(SearchIndexTest, LongWordsAreFoundWholeAtTheStartAndInside) {
    add(QStringLiteral("tracks"), QStringLiteral("Supercalifragilisticexpialidocious"));
    add(QStringLiteral("tracks"), QStringLiteral("Supercalifragilisticexpialidocious Remix"));
    add(QStringLiteral("tracks"), QStringLiteral("Supercalifragilistic"));
    add(QStringLiteral("tracks"), QStringLiteral("Xsupercalifragilisticexpialidocious"));
    EXPECT_EQ(tracks(QStringLiteral("supercalifragilisticexpialidocious")),
              list({"Supercalifragilisticexpialidocious",
                    "Supercalifragilisticexpialidocious Remix",
                    "Xsupercalifragilisticexpialidocious"}));
    // This piece lies inside the word in each matching name, so length alone orders them: 34, 35,
    // 40. In the other two searches the name with the leading X is the only inside match and comes
    // last despite being shorter than the "Remix" one.
    EXPECT_EQ(tracks(QStringLiteral("califragilisticexpiali")),
              list({"Supercalifragilisticexpialidocious",
                    "Xsupercalifragilisticexpialidocious",
                    "Supercalifragilisticexpialidocious Remix"}));
    EXPECT_EQ(tracks(QStringLiteral("supercalifragilistice")),
              list({"Supercalifragilisticexpialidocious",
                    "Supercalifragilisticexpialidocious Remix",
                    "Xsupercalifragilisticexpialidocious"}));
    // Two words of 80 and 81 characters that differ only in the first letter: the whole word must
    // still rank before the match inside.
    const QString veryLong = QStringLiteral("x").repeated(80);
    add(QStringLiteral("tracks"), veryLong);
    add(QStringLiteral("tracks"), QStringLiteral("y") + veryLong);
    EXPECT_EQ(tracks(veryLong), (QStringList{veryLong, QStringLiteral("y") + veryLong}));
}

// The user passed to the search decides what may be seen, apart from any filter. "Mix C" has two
// readers and appears for both; "Mix D" has none and appears for nobody, and a search without a
// user finds nothing.
TEST_F(SearchIndexTest, AnswersOnlyRecordsTheSignedInUserMayRead) {
    add(QStringLiteral("tracks"), QStringLiteral("Mix A"), {QStringLiteral("U1")});
    add(QStringLiteral("tracks"), QStringLiteral("Mix B"), {QStringLiteral("U2")});
    add(QStringLiteral("tracks"),
        QStringLiteral("Mix C"),
        {QStringLiteral("U2"), QStringLiteral("U1")});
    add(QStringLiteral("tracks"), QStringLiteral("Mix D"), {});
    const QString u1 = QStringLiteral("U1");
    const QString u2 = QStringLiteral("U2");
    EXPECT_EQ(tracks(QStringLiteral("mix"), 20, u1), list({"Mix A", "Mix C"}));
    EXPECT_EQ(tracks(QStringLiteral("mix"), 20, u2), list({"Mix B", "Mix C"}));
    EXPECT_TRUE(tracks(QStringLiteral("mix"), 20, std::nullopt).isEmpty());
    EXPECT_TRUE(tracks(QStringLiteral("mix"), 20, QStringLiteral("U3")).isEmpty());
    EXPECT_TRUE(tracks(QStringLiteral("mix"), 20, QString()).isEmpty());

    // Whatever the caller asks for, U1 never sees U2's own record.
    SearchQuery q = query(QStringLiteral("tracks"), QStringLiteral("mix"));
    // The entries of an inner list are alternatives, and a leading minus negates one. The negated
    // U1 filter is the sharpest case: "Mix B" and "Mix D" both satisfy it, so only the check of
    // the user can keep them out.
    for (const auto& facets : std::vector<std::vector<QStringList>>{
             {{QStringLiteral("read_allowed:U2")}},
             {{QStringLiteral("read_allowed:U1"), QStringLiteral("read_allowed:U2")}},
             {{QStringLiteral("-read_allowed:U1")}},
             {}}) {
        q.facetFilters = facets;
        const QStringList found = names(q, u1);
        EXPECT_FALSE(found.contains(QStringLiteral("Mix B")))
            << found.join(QLatin1Char(',')).toStdString();
        EXPECT_FALSE(found.contains(QStringLiteral("Mix D")));
    }
    // U1 may read A and C. Asking for U2 as a reader leaves C, and excluding U2 leaves A: facets
    // narrow what the user may see and never widen it.
    q.facetFilters = {{QStringLiteral("read_allowed:U2")}};
    EXPECT_EQ(names(q, u1), list({"Mix C"}));
    q.facetFilters = {{QStringLiteral("-read_allowed:U2")}};
    EXPECT_EQ(names(q, u1), list({"Mix A"}));
}

// Three states are covered: not deleted, deleted, and no value given. Without a filter all three
// are found, ordered by length (8, 9 and 12), so deletion hides a record only if the query asks
// for that.
TEST_F(SearchIndexTest, HonoursTheDeletionFilter) {
    add(QStringLiteral("playlists"), QStringLiteral("Live Now"), {QStringLiteral("U1")}, false);
    add(QStringLiteral("playlists"), QStringLiteral("Live Gone"), {QStringLiteral("U1")}, true);
    add(QStringLiteral("playlists"),
        QStringLiteral("Live Unknown"),
        {QStringLiteral("U1")},
        std::nullopt);
    SearchQuery q = query(QStringLiteral("playlists"), QStringLiteral("live"));
    EXPECT_EQ(names(q), list({"Live Now", "Live Gone", "Live Unknown"}));
    q.filters = QStringLiteral("is_deleted=0");
    EXPECT_EQ(names(q), list({"Live Now"}));
    q.filters = QStringLiteral("is_deleted = 1");
    EXPECT_EQ(names(q), list({"Live Gone"}));
    // A negated condition also holds for a record without a value: "Live Unknown" passes here but
    // fails is_deleted=0 above.
    q.filters = QStringLiteral("NOT is_deleted=1");
    EXPECT_EQ(names(q), list({"Live Now", "Live Unknown"}));
    // The colon and the word false mean the same as =0.
    q.filters = QStringLiteral("is_deleted:false");
    EXPECT_EQ(names(q), list({"Live Now"}));
}

// One order is stored as an integer and one as a double, and order=3 must match the stored 3.0. A
// reference is compared as its path, with or without quotes around the value.
TEST_F(SearchIndexTest, FiltersOnOtherAttributesAndFacets) {
    ValueMap a = documentData(QStringLiteral("tracks"), QStringLiteral("Song A"));
    a.insert(QStringLiteral("owner_ref"), DocumentReference(QStringLiteral("users/U1")));
    a.insert(QStringLiteral("order"), 2);
    put(QStringLiteral("tracks/a"), a);
    ValueMap b = documentData(QStringLiteral("tracks"), QStringLiteral("Song B"));
    b.insert(QStringLiteral("owner_ref"), DocumentReference(QStringLiteral("users/U9")));
    b.insert(QStringLiteral("order"), 3.0);
    put(QStringLiteral("tracks/b"), b);
    SearchQuery q = query(QStringLiteral("tracks"), QStringLiteral("song"));
    q.filters = QStringLiteral("order=3 AND is_deleted=0");
    EXPECT_EQ(names(q), list({"Song B"}));
    q.filters = QStringLiteral("owner_ref:\"users/U1\"");
    EXPECT_EQ(names(q), list({"Song A"}));
    q.filters.clear();
    // Both owners stand in one inner list, so a record with either of them passes.
    q.facetFilters = {{QStringLiteral("owner_ref:users/U9"), QStringLiteral("owner_ref:users/U1")}};
    EXPECT_EQ(names(q), list({"Song A", "Song B"}));
}

// One query that must fail. The name becomes part of the test's name, so it has to be unique and
// made of letters, digits or underscores.
struct BadQuery {
    const char* name;
    const char* index;
    int hits;
    const char* filters;
    ErrorCode code;
};

// WithParamInterface adds GetParam() to the fixture, so these cases run on the same kind of index
// as the plain tests.
class SearchIndexFailureTest : public IndexFixture,
                               public ::testing::WithParamInterface<BadQuery> {};

TEST_P(SearchIndexFailureTest, FailsInsteadOfAnsweringNoHits) {
    // This record matches the term, so an empty answer would be wrong as well; the test wants an
    // error with its code and not a silent absence of hits.
    add(QStringLiteral("tracks"), QStringLiteral("Mix"));
    const BadQuery& c = GetParam();
    SearchQuery q = query(QString::fromUtf8(c.index), QStringLiteral("mix"), c.hits);
    q.filters = QString::fromUtf8(c.filters);
    auto result = search(q);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, c.code) << result.error().toString().toStdString();
}

// The hit counts sit just outside the accepted range of 0 to 1000. An unknown index gives
// NotFound, and filters beyond the supported grammar, such as OR, ranges and parentheses, give
// InvalidArgument and are not ignored.
INSTANTIATE_TEST_SUITE_P(
    Queries,
    SearchIndexFailureTest,
    ::testing::Values(
        BadQuery{"UnknownIndex", "users", 10, "", ErrorCode::NotFound},
        BadQuery{"TooManyHits", "tracks", 1001, "", ErrorCode::InvalidArgument},
        BadQuery{"NegativeHits", "tracks", -1, "", ErrorCode::InvalidArgument},
        BadQuery{"Or", "tracks", 10, "is_deleted=0 OR is_deleted=1", ErrorCode::InvalidArgument},
        BadQuery{"Range", "tracks", 10, "order > 3", ErrorCode::InvalidArgument},
        BadQuery{"Parentheses", "tracks", 10, "(is_deleted=0)", ErrorCode::InvalidArgument},
        BadQuery{"NotANumber", "tracks", 10, "is_deleted=zero", ErrorCode::InvalidArgument},
        BadQuery{"OpenQuote", "tracks", 10, "owner_ref:\"users/U1", ErrorCode::InvalidArgument},
        BadQuery{"Garbage", "tracks", 10, "\xf0\x9f\x94\xa5", ErrorCode::InvalidArgument}),
    [](const auto& param) { return std::string(param.param.name); });

// A term that must get an answer, however odd. As above, the name ends up in the test's name.
struct SafeTerm {
    const char* name;
    QString term;
    QStringList expected; // names, in order; empty: no hits
};

class SafeTermTest : public IndexFixture, public ::testing::WithParamInterface<SafeTerm> {};

// The deletion and reader filters are set too, so each term goes through a query with its
// conditions combined.
TEST_P(SafeTermTest, AnyTermGetsAnAnswer) {
    for (const char* name :
         {"Mix Set", "Remix", "Fire \xf0\x9f\x94\xa5 Mix", "100% Pure", "It's Mine"}) {
        add(QStringLiteral("tracks"), QString::fromUtf8(name));
    }
    const SafeTerm& c = GetParam();
    SearchQuery q = query(QStringLiteral("tracks"), c.term, 10);
    q.filters = QStringLiteral("is_deleted=0");
    q.facetFilters = {{QStringLiteral("read_allowed:U1")}};
    EXPECT_EQ(names(q), c.expected);
    // Five names were added, so five records must still be there after the search.
    EXPECT_EQ(count("search_records"), 5); // the index survived the term
}

// The fixed seed gives the same text in each run. Words have 1 to 8 letters, as the upper bound is
// exclusive; the loop may run past the length, and left() then cuts the text to it exactly.
QString randomWords(int length) {
    QRandomGenerator random(7);
    QString text;
    while (text.size() < length) {
        const int n = random.bounded(1, 9);
        for (int i = 0; i < n; ++i) {
            text += QChar(u'a' + random.bounded(26));
        }
        text += QLatin1Char(' ');
    }
    return text.left(length);
}

// Punctuation forms no word: "%" alone finds nothing, although "100% Pure" contains it, and a
// quoted mix acts like mix. AND and OR are plain words, so "mix AND set" misses "Mix Set" for want
// of "and". In the NUL case "x" is an inside match everywhere, so length puts "Remix" first, while
// a search for mix puts it last. The term with 128 repeats of "mix " fills the 512 code points
// exactly (128 x 4), so the first "nomatch" falls just outside.
INSTANTIATE_TEST_SUITE_P(
    Terms,
    SafeTermTest,
    ::testing::Values(
        SafeTerm{"DoubleQuote", QStringLiteral("\""), {}},
        SafeTerm{"QuotedWord",
                 QStringLiteral("\"mix\""),
                 list({"Mix Set", "Fire \xf0\x9f\x94\xa5 Mix", "Remix"})},
        SafeTerm{"Apostrophe", QStringLiteral("it's"), list({"It's Mine"})},
        SafeTerm{"LoneParenthesis", QStringLiteral("("), {}},
        SafeTerm{"EngineOperators", QStringLiteral("mix* OR NEAR(set) AND -x ^ :"), {}},
        SafeTerm{"PhraseOperators", QStringLiteral("mix AND set"), {}},
        SafeTerm{"SqlInjection", QStringLiteral("'; DROP TABLE search_records; --"), {}},
        SafeTerm{"LikeWildcards", QStringLiteral("%"), {}},
        SafeTerm{"Percent", QStringLiteral("100%"), list({"100% Pure"})},
        SafeTerm{
            "Emoji", QString::fromUtf8("\xf0\x9f\x94\xa5"), list({"Fire \xf0\x9f\x94\xa5 Mix"})},
        SafeTerm{"LoneSurrogate", QString(QChar(0xD83D)), {}},
        // NUL separates words: "mi" and "x" (inside a word everywhere).
        SafeTerm{"NulCharacter",
                 QStringLiteral("mi") + QChar(u'\0') + QStringLiteral("x"),
                 list({"Remix", "Mix Set", "Fire \xf0\x9f\x94\xa5 Mix"})},
        SafeTerm{"OnlyBlanks", QStringLiteral("   \t\n"), {}},
        SafeTerm{"TenThousandLetters", QStringLiteral("m").repeated(10000), {}},
        SafeTerm{"TenThousandCharactersOfWords", randomWords(10000), {}},
        SafeTerm{"TenThousandRepeatsOfAWord",
                 QStringLiteral("mix ").repeated(2500),
                 list({"Mix Set", "Fire \xf0\x9f\x94\xa5 Mix", "Remix"})},
        // Only the first 512 code points are read: the 40,000 words after
        // them, which no name holds, do not count.
        SafeTerm{"FortyThousandWordsAfterTheLimit",
                 QStringLiteral("mix ").repeated(128) + QStringLiteral("nomatch ").repeated(40000),
                 list({"Mix Set", "Fire \xf0\x9f\x94\xa5 Mix", "Remix"})},
        // The limit cuts "remixes" to "rem", which starts "Remix".
        SafeTerm{"WordCutAtTheLimit",
                 QStringLiteral("x ").repeated(254) + QStringLiteral("remixes"),
                 list({"Remix"})}),
    [](const auto& param) { return std::string(param.param.name); });

// Each put() to the same path replaces what the index holds for it, so a former name or reader
// must stop working at once, not just the new one start.
TEST_F(SearchIndexTest, FollowsRenamesReaderChangesAndDeletion) {
    const QString path = add(QStringLiteral("tracks"), QStringLiteral("Old Name"));
    put(path, documentData(QStringLiteral("tracks"), QStringLiteral("New Name")));
    EXPECT_TRUE(tracks(QStringLiteral("old")).isEmpty());
    EXPECT_EQ(tracks(QStringLiteral("new")), list({"New Name"}));

    put(path,
        documentData(QStringLiteral("tracks"), QStringLiteral("New Name"), {QStringLiteral("U2")}));
    EXPECT_TRUE(tracks(QStringLiteral("new")).isEmpty());
    EXPECT_EQ(tracks(QStringLiteral("new"), 20, QStringLiteral("U2")), list({"New Name"}));

    put(path,
        documentData(
            QStringLiteral("tracks"), QStringLiteral("New Name"), {QStringLiteral("U2")}, true));
    SearchQuery q = query(QStringLiteral("tracks"), QStringLiteral("new"));
    // Marking the document deleted keeps it in the index; the filter is what hides it here. The
    // put() with nullptr below removes the document itself.
    q.filters = QStringLiteral("is_deleted=0");
    EXPECT_TRUE(names(q, QStringLiteral("U2")).isEmpty());

    put(path, nullptr);
    EXPECT_TRUE(tracks(QStringLiteral("new"), 20, QStringLiteral("U2")).isEmpty());
    // Both tables must be empty: postings left behind would not show up in the searches but would
    // pile up in the file.
    EXPECT_EQ(count("search_postings"), 0);
    EXPECT_EQ(count("search_records"), 0);
}

// The name stays "Keep" while order goes from 1.0 to 2.0. The number of postings must stay the
// same, and the hit must show 2.0, which proves that the record itself was written anew.
TEST_F(SearchIndexTest, AChangeOutsideTheNameRewritesOnlyTheRecord) {
    const QString path = QStringLiteral("tracks/t1");
    ValueMap data = documentData(QStringLiteral("tracks"), QStringLiteral("Keep"));
    data.insert(QStringLiteral("order"), 1.0);
    put(path, data);
    const qint64 postings = count("search_postings");
    data.insert(QStringLiteral("order"), 2.0);
    put(path, data);
    EXPECT_EQ(count("search_postings"), postings);
    auto result = search(query(QStringLiteral("tracks"), QStringLiteral("keep")));
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result->hits.size(), 1U);
    EXPECT_EQ(result->hits[0].attributes.value(QStringLiteral("order")), Value(2.0));
}

// Each document carries a track name that could be searched, so its path alone can be the reason
// it is left out.
TEST_F(SearchIndexTest, KeepsOnlyTheMirroredCollections) {
    put(QStringLiteral("users/U1"), documentData(QStringLiteral("tracks"), QStringLiteral("Mix")));
    put(QStringLiteral("tracks/t/other/m"),
        documentData(QStringLiteral("tracks"), QStringLiteral("Mix")));
    put(QStringLiteral("sets/s/markers/m"),
        documentData(QStringLiteral("tracks"), QStringLiteral("Mix")));
    EXPECT_EQ(count("search_records"), 0);
    // observes() takes the path of a collection, not of a document. Markers count only below a
    // track: "tracks/t/markers" is observed, while the same name at the top level or below a set
    // is not.
    EXPECT_TRUE(writer().observes(QStringLiteral("tracks")));
    EXPECT_TRUE(writer().observes(QStringLiteral("tracks/t/markers")));
    EXPECT_FALSE(writer().observes(QStringLiteral("markers")));
    EXPECT_FALSE(writer().observes(QStringLiteral("sets/s/markers")));
    EXPECT_FALSE(writer().observes(QStringLiteral("users")));
}

// The record differs from the document in two ways: a timestamp becomes whole milliseconds, and a
// reference becomes its path, also inside lists and maps. Here 1'700'000'000'123'456 microseconds
// turn into 1'700'000'000'123, dropping the last 456. The other values pass unchanged.
TEST_F(SearchIndexTest, HitsCarryTheIndexRecord) {
    ValueMap data{
        {QStringLiteral("set_name"), QStringLiteral("Tour")},
        {QStringLiteral("created_at"), Timestamp::fromMicroseconds(1'700'000'000'123'456)},
        {QStringLiteral("owner_ref"), DocumentReference(QStringLiteral("users/U1"))},
        {QStringLiteral("collaborators"),
         ValueList{ValueMap{
             {QStringLiteral("user_ref"), DocumentReference(QStringLiteral("users/U2"))}}}},
        {QStringLiteral("order"), 4},
        {QStringLiteral("is_deleted"), false},
        {QStringLiteral("read_allowed"), ValueList{QStringLiteral("U1")}},
    };
    put(QStringLiteral("sets/s1"), data);
    auto result = search(query(QStringLiteral("sets"), QStringLiteral("tour")));
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result->hits.size(), 1U);
    EXPECT_EQ(result->hits[0].objectID, QStringLiteral("s1"));
    const ValueMap expected{
        {QStringLiteral("set_name"), QStringLiteral("Tour")},
        {QStringLiteral("created_at"), qint64{1'700'000'000'123}},
        {QStringLiteral("owner_ref"), QStringLiteral("users/U1")},
        {QStringLiteral("collaborators"),
         ValueList{ValueMap{{QStringLiteral("user_ref"), QStringLiteral("users/U2")}}}},
        {QStringLiteral("order"), 4},
        {QStringLiteral("is_deleted"), false},
        {QStringLiteral("read_allowed"), ValueList{QStringLiteral("U1")}},
    };
    EXPECT_EQ(result->hits[0].attributes, expected);
    // One microsecond before the epoch gives -1 millisecond: the division rounds down, where
    // rounding toward zero would give 0.
    EXPECT_EQ(indexRecordOf(ValueMap{{QStringLiteral("t"), Timestamp::fromMicroseconds(-1)}}),
              (ValueMap{{QStringLiteral("t"), qint64{-1}}}));
}

// A stop requested while a search runs ends it as cancelled, wherever it is
// (between steps, or inside SQLite through the progress handler), leaves no
// read transaction open, and the connection answers the next search.
TEST_F(SearchIndexTest, AStopRequestedDuringASearchEndsItAsCancelled) {
    // The writer is called directly within one transaction, so the 300 documents are committed
    // together.
    exec("BEGIN");
    for (int i = 0; i < 300; ++i) {
        const ValueMap data =
            documentData(QStringLiteral("tracks"), QStringLiteral("Mix %1").arg(i));
        ASSERT_TRUE(writer()
                        .documentWritten(
                            db(), DocumentReference(QStringLiteral("tracks/t%1").arg(i)), &data)
                        .ok());
    }
    exec("COMMIT");
    // A limit above 300 keeps the search busy with every record, which must take more than 100
    // checks for the last round of the loop to be stopped.
    SearchQuery all = query(QStringLiteral("tracks"), QStringLiteral("mix"), 1000);
    all.filters = QStringLiteral("is_deleted=0");
    for (const int allowedChecks : {0, 1, 10, 100}) {
        int checks = 0;
        // With allowedChecks at 0 the first call already asks to stop; with 10, ten calls pass and
        // the eleventh stops.
        SearchIndexReader stopping(db(), [&] { return ++checks > allowedChecks; });
        auto result = stopping.search(all, QStringLiteral("U1"));
        ASSERT_FALSE(result.ok()) << "stopped after " << allowedChecks << " checks";
        EXPECT_EQ(result.error().code, ErrorCode::Cancelled);
        // SQLite reports autocommit as nonzero only while no transaction is open, so this holds
        // only if the cancelled search ended its own.
        EXPECT_NE(sqlite3_get_autocommit(db()), 0) << "a read transaction was left open";
        // The counter is not reset and stays above the limit, so a second search on this reader is
        // stopped at its first check.
        EXPECT_EQ(stopping.search(all, QStringLiteral("U1")).error().code, ErrorCode::Cancelled);
    }
    // The same connection is used again: a stop handler left over from the cancelled readers would
    // break this search or the one through the fixture.
    SearchIndexReader neverStopped(db(), [] { return false; });
    auto answered = neverStopped.search(all, QStringLiteral("U1"));
    ASSERT_TRUE(answered.ok());
    EXPECT_EQ(answered->hits.size(), 300U);
    EXPECT_EQ(tracks(QStringLiteral("mix"), 5).size(), 5);
}

// The index answers exactly what a plain scan over every name answers, for
// terms of every length, on names drawn from a small alphabet (many ties,
// repeats and overlaps).
TEST_F(SearchIndexTest, AgreesWithAPlainScanOnRandomNames) {
    // The fixed seed makes names, terms and limits the same in each run, so a failure can be
    // repeated.
    QRandomGenerator random(42);
    // Gives 1 to maxWords words of 1 to 6 characters, as the upper bounds are exclusive. The index
    // 0 to 7 covers the eight characters of the alphabet, which mixes plain, accented and special
    // letters with a digit.
    const auto randomText = [&random](int maxWords) {
        QString text;
        const int words = random.bounded(1, maxWords + 1);
        for (int w = 0; w < words; ++w) {
            if (w) {
                text += QLatin1Char(' ');
            }
            const int n = random.bounded(1, 7);
            for (int i = 0; i < n; ++i) {
                text += QChar(u"abcdéøß1"[random.bounded(8)]);
            }
        }
        return text;
    };
    // What the scan needs to know of a document, kept apart from the index so that the expected
    // answer does not depend on it.
    struct Entry {
        QString name;
        QString id;
        bool readable;
    };
    std::vector<Entry> entries;
    exec("BEGIN");
    for (int i = 0; i < 400; ++i) {
        // Braces evaluate their parts from left to right, so the name is drawn before the reader
        // and the sequence stays fixed. Three in four entries are readable by U1; the others must
        // stay out even when their names match.
        Entry e{randomText(3),
                QStringLiteral("t%1").arg(i, 3, 10, QLatin1Char('0')),
                random.bounded(4) != 0};
        const ValueMap data =
            documentData(QStringLiteral("tracks"),
                         e.name,
                         {e.readable ? QStringLiteral("U1") : QStringLiteral("U2")});
        ASSERT_TRUE(
            writer()
                .documentWritten(db(), DocumentReference(QStringLiteral("tracks/") + e.id), &data)
                .ok());
        entries.push_back(e);
    }
    exec("COMMIT");
    for (int t = 0; t < 500; ++t) {
        const QString term = randomText(2);
        const int hits = random.bounded(1, 15);
        const auto termWords = splitWords(foldText(term));
        // The sort keys in order of weight: class, length, folded text, id. The original name is
        // carried along and takes no part in the comparison.
        struct Ranked {
            int cls;
            qint64 length;
            QByteArray folded;
            QString id;
            QString name;
        };
        std::vector<Ranked> expected;
        for (const Entry& e : entries) {
            const auto name = searchName(e.name);
            const auto match = termMatch(splitWords(name), termWords);
            if (e.readable && match) {
                // Length is taken from the folded name and capped at 127, so names beyond that tie
                // on it and go on to the text. The random names have at most 20 characters before
                // folding (three words of 6 and two blanks), so here the cap only mirrors the
                // ranking rule.
                expected.push_back({static_cast<int>(*match),
                                    std::min<qint64>(static_cast<qint64>(name.size()), 127),
                                    toUtf8(name),
                                    e.id,
                                    e.name});
            }
        }
        // The id comes last and is unique, so no two entries are equal and the order is fully
        // determined. That lets the test compare lists of ids and not just sets.
        std::sort(expected.begin(), expected.end(), [](const Ranked& a, const Ranked& b) {
            return std::tie(a.cls, a.length, a.folded, a.id) <
                   std::tie(b.cls, b.length, b.folded, b.id);
        });
        QStringList expectedIds;
        // The cut to the requested number comes after the sort; cutting earlier would keep matches
        // by order of insertion and miss better ones.
        for (size_t i = 0; i < expected.size() && i < static_cast<size_t>(hits); ++i) {
            expectedIds << expected[i].id;
        }
        auto result = search(query(QStringLiteral("tracks"), term, hits));
        ASSERT_TRUE(result.ok());
        QStringList ids;
        for (const SearchHit& hit : result->hits) {
            ids << hit.objectID;
        }
        // Compares order as well as content and stops at the first mismatch, with the term and the
        // limit needed to look into it.
        ASSERT_EQ(ids, expectedIds) << "term \"" << term.toStdString() << "\", " << hits << " hits";
    }
}

} // namespace
} // namespace tc::searchindex::testing
