// The markers' notes in the embedded search index: what a term finds in a
// note, and that a note is found exactly by its track's readers while neither
// the marker nor its track is deleted, however the track changes.
#include "core/search/lk_algolia_manager.h"
#include "core/search/note_hits.h"
#include "core/search/search_index_record.h"
#include "index_fixture.h"

#include <gtest/gtest.h>

namespace tc::searchindex::testing {
namespace {

// Only the readers and the deletion flag vary between tests. They are the two things about a track
// that decide who finds its notes, so the title stays fixed.
ValueMap trackData(const QStringList& readers, bool deleted = false) {
    return documentData(QStringLiteral("tracks"), QStringLiteral("Take"), readers, deleted);
}

// An empty `deleted` leaves `is_deleted` out of the map altogether, which differs from the
// default, where the field is written as false.
ValueMap markerData(const QString& note, std::optional<bool> deleted = false) {
    // The two positions differ on purpose: 75 against 75.25 shows which field a reader of the hit
    // took.
    ValueMap data{{QStringLiteral("note_as_markdown"), note},
                  {QStringLiteral("timeline_location_in_seconds"), 75},
                  {QStringLiteral("timeline_location_in_seconds_as_double"), 75.25},
                  {QStringLiteral("updated_by"), DocumentReference(QStringLiteral("users/U1"))}};
    if (deleted) {
        data.insert(QStringLiteral("is_deleted"), *deleted);
    }
    return data;
}

class NoteIndexTest : public IndexFixture {
protected:
    // The app's query of the notes index for U1 (or `uid`).
    QStringList notes(const QString& term, const QString& uid = QStringLiteral("U1")) {
        LKAlgoliaManager manager;
        // The user goes in twice, once into the query the manager builds and once as the user the
        // search runs for. Both must be the same `uid` for the result to be what that user would
        // see in the app.
        manager.setCurrentUserUid([uid] { return uid; });
        auto result = search(manager.buildQuery(QStringLiteral("markers"), term), uid);
        // A failed search becomes a one-element list holding the error text. It cannot equal an
        // expected list, not even an empty one, so a test that expects no hits does not pass
        // because the query broke, and the failure output shows the reason.
        if (!result) {
            return {QStringLiteral("<error: ") + result.error().toString() + QLatin1Char('>')};
        }
        QStringList out;
        // The order of the hits is kept, so comparing the list checks the ranking as well as the
        // matches.
        for (const SearchHit& hit : result->hits) {
            out << hit.attributes.value(QStringLiteral("note_as_markdown")).toString();
        }
        return out;
    }
    // `track` is a full document path and `marker` a bare id, so "tracks/t1" and "m1" write
    // "tracks/t1/markers/m1". Calling it again with the same pair replaces the note.
    void note(const QString& track, const QString& marker, const QString& text) {
        put(track + QStringLiteral("/markers/") + marker, markerData(text));
    }
};

// `notes` is in the order of writing, oldest first, while `found` is in the order of the hits, so
// the two often run in opposite directions.
struct MatchCase {
    const char* name;
    QStringList notes;
    QString term;
    QStringList found; // in order
};

class NoteMatchTest : public NoteIndexTest, public ::testing::WithParamInterface<MatchCase> {};

// Whole-word matches rank before matches of a word's start, and age counts only within each group.
// In the first case below, "bridges burn" (m1) is newer than "the bridge is flat" (m0) but still
// comes after it, because it only starts with the term.
TEST_P(NoteMatchTest, FindsWholeWordsThenWordStartsNewestFirst) {
    put(QStringLiteral("tracks/t1"), trackData({QStringLiteral("U1")}));
    int i = 0;
    for (const QString& text : GetParam().notes) {
        // Each note gets its own marker, m0, m1 and so on, so none overwrites another and a higher
        // number means a newer note.
        note(QStringLiteral("tracks/t1"), QStringLiteral("m") + QString::number(i++), text);
    }
    EXPECT_EQ(notes(GetParam().term), GetParam().found);
}

// A partition with more words of one start than the lookup of words takes:
// the prefix query serves it.
QStringList manyWords() {
    QStringList out;
    for (int i = 0; i < 70; ++i) {
        // The letter cycles through the alphabet and the number keeps all 70 words distinct: i = 0
        // gives "bridax0", i = 27 gives "bridbx27" and i = 69 gives "bridrx69".
        out << QStringLiteral("brid%1x").arg(QChar(u'a' + i % 26)) + QString::number(i);
    }
    return out;
}

// Every word of the term must be in the note, in any order and on any line: with nine words, the
// note that lacks only "i" is left out. A start matches from the beginning of a word, so "ridge"
// misses "bridge" and "brid" misses "bring". The 70-word case expects just the ten newest notes,
// 69 down to 60, although all of them match. An emoji can be searched for, but a lone "*" finds
// nothing. A word of 80 letters is not confused with one of 70.
INSTANTIATE_TEST_SUITE_P(
    Notes,
    NoteMatchTest,
    ::testing::Values(
        MatchCase{"WholeWordBeforeStartNewestFirst",
                  {u"the bridge is flat"_qs, u"bridges burn"_qs, u"a bridge too far"_qs},
                  u"bridge"_qs,
                  {u"a bridge too far"_qs, u"the bridge is flat"_qs, u"bridges burn"_qs}},
        MatchCase{"CaseAndAccentsFold",
                  {u"CAFÉ scene"_qs, u"nothing here"_qs},
                  u"café"_qs,
                  {u"CAFÉ scene"_qs}},
        MatchCase{"MarkdownIsReadAsWords",
                  {u"the **bridge** is _flat_"_qs, u"[flat](http://x.example) take"_qs},
                  u"flat"_qs,
                  {u"[flat](http://x.example) take"_qs, u"the **bridge** is _flat_"_qs}},
        MatchCase{"WordsOnDifferentLines",
                  {u"chorus ok\nbridge: flat"_qs, u"chorus flat"_qs},
                  u"bridge chorus"_qs,
                  {u"chorus ok\nbridge: flat"_qs}},
        MatchCase{"NeverInsideAWord", {u"the bridge is flat"_qs}, u"ridge"_qs, {}},
        MatchCase{"StartOfFourOrMoreLetters",
                  {u"the bridge is flat"_qs, u"bring it"_qs},
                  u"brid"_qs,
                  {u"the bridge is flat"_qs}},
        MatchCase{"StartWithManyWordsOfThatStart",
                  manyWords(),
                  u"brid"_qs,
                  {manyWords()[69],
                   manyWords()[68],
                   manyWords()[67],
                   manyWords()[66],
                   manyWords()[65],
                   manyWords()[64],
                   manyWords()[63],
                   manyWords()[62],
                   manyWords()[61],
                   manyWords()[60]}},
        MatchCase{"SymbolsAndOtherScripts",
                  {u"mix at 3$ 🔥"_qs, u"мост тихо"_qs},
                  u"🔥"_qs,
                  {u"mix at 3$ 🔥"_qs}},
        MatchCase{"OtherScriptStart", {u"мост тихо"_qs}, u"мо"_qs, {u"мост тихо"_qs}},
        MatchCase{"PunctuationOnlyFindsNothing", {u"a * b"_qs}, u"*"_qs, {}},
        MatchCase{"NineWordsAreAllChecked",
                  {u"a b c d e f g h i"_qs, u"a b c d e f g h"_qs},
                  u"a b c d e f g h i"_qs,
                  {u"a b c d e f g h i"_qs}},
        MatchCase{"LongWordsMatchWhole",
                  {QString(80, QLatin1Char('q')), QString(70, QLatin1Char('q'))},
                  QString(80, QLatin1Char('q')),
                  {QString(80, QLatin1Char('q'))}}),
    [](const auto& c) { return std::string(c.param.name); });

// The second write goes to the same path, so the index has to drop the words of the first text as
// it adds the new ones. Otherwise "flat" would still lead to a note that no longer contains it.
TEST_F(NoteIndexTest, AnEditedNoteIsFoundByItsNewWordsOnly) {
    put(QStringLiteral("tracks/t1"), trackData({QStringLiteral("U1")}));
    note(QStringLiteral("tracks/t1"), QStringLiteral("m1"), QStringLiteral("bridge is flat"));
    note(QStringLiteral("tracks/t1"), QStringLiteral("m1"), QStringLiteral("chorus is sharp"));
    EXPECT_EQ(notes(QStringLiteral("flat")), QStringList());
    EXPECT_EQ(notes(QStringLiteral("sharp")), QStringList{QStringLiteral("chorus is sharp")});
    // Writing a null document deletes the marker, and its entry must leave the index with it.
    put(QStringLiteral("tracks/t1/markers/m1"), nullptr);
    EXPECT_EQ(notes(QStringLiteral("sharp")), QStringList());
    EXPECT_EQ(count("search_records"), 1); // the track's alone
}

// How a note's track (and the marker itself) decides who finds it.
struct AccessCase {
    const char* name;
    // Writes after the track (readers U1) and its marker ("bridge") exist.
    std::function<void(IndexFixture&, const std::function<void(const QString&, const ValueMap*)>&)>
        change;
    bool foundByU1;
    bool foundByU2;
};

class NoteAccessTest : public NoteIndexTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(NoteAccessTest, FollowsTheTrack) {
    put(QStringLiteral("tracks/t1"), trackData({QStringLiteral("U1")}));
    note(QStringLiteral("tracks/t1"), QStringLiteral("m1"), QStringLiteral("bridge"));
    // The change gets `put` as a function taking a pointer, so that one signature covers both a
    // write and, with nullptr, a deletion.
    GetParam().change(*this,
                      [this](const QString& path, const ValueMap* data) { put(path, data); });
    const QStringList hit{QStringLiteral("bridge")};
    // Both users are asked after every change: handing a track over must take the note from one
    // reader as well as give it to the other.
    EXPECT_EQ(notes(QStringLiteral("bridge"), QStringLiteral("U1")),
              GetParam().foundByU1 ? hit : QStringList());
    EXPECT_EQ(notes(QStringLiteral("bridge"), QStringLiteral("U2")),
              GetParam().foundByU2 ? hit : QStringList());
}

// In the cases that change the track, the marker is not written again, so the track's write alone
// has to update who finds the note.
INSTANTIATE_TEST_SUITE_P(
    Notes,
    NoteAccessTest,
    ::testing::Values(
        AccessCase{"Unchanged", [](auto&, const auto&) {}, true, false},
        AccessCase{
            "TrackSharedWithAnother",
            [](auto&, const auto& put) {
                const ValueMap track = trackData({QStringLiteral("U1"), QStringLiteral("U2")});
                put(QStringLiteral("tracks/t1"), &track);
            },
            true,
            true},
        AccessCase{"TrackHandedToAnother",
                   [](auto&, const auto& put) {
                       const ValueMap track = trackData({QStringLiteral("U2")});
                       put(QStringLiteral("tracks/t1"), &track);
                   },
                   false,
                   true},
        AccessCase{"TrackDeleted",
                   [](auto&, const auto& put) {
                       const ValueMap track = trackData({QStringLiteral("U1")}, true);
                       put(QStringLiteral("tracks/t1"), &track);
                   },
                   false,
                   false},
        AccessCase{"TrackGone",
                   [](auto&, const auto& put) { put(QStringLiteral("tracks/t1"), nullptr); },
                   false,
                   false},
        AccessCase{"MarkerDeleted",
                   [](auto&, const auto& put) {
                       // The track stays readable and undeleted here, so the marker's own flag is
                       // enough to hide the note.
                       const ValueMap m = markerData(QStringLiteral("bridge"), true);
                       put(QStringLiteral("tracks/t1/markers/m1"), &m);
                   },
                   false,
                   false},
        AccessCase{"MarkerNamesOtherReaders",
                   [](auto&, const auto& put) {
                       // The marker carries fields with the names the index fills in from the
                       // track. They must not win: U2 gains nothing from being listed here, and U1
                       // keeps access through the real track t1.
                       ValueMap m = markerData(QStringLiteral("bridge"));
                       m.insert(QStringLiteral("read_allowed"), ValueList{QStringLiteral("U2")});
                       m.insert(QStringLiteral("track_ref"), QStringLiteral("tracks/t2"));
                       m.insert(QStringLiteral("track_is_deleted"), false);
                       put(QStringLiteral("tracks/t1/markers/m1"), &m);
                   },
                   true,
                   false},
        AccessCase{"SameIdUnderAnotherUsersTrack",
                   [](auto&, const auto& put) {
                       // Two markers share the id m1 under different tracks, so entries must be
                       // told apart by the full path. If the id alone were the key, the note
                       // "other" would replace "bridge" and U1 would lose it.
                       const ValueMap track = trackData({QStringLiteral("U2")});
                       put(QStringLiteral("tracks/t2"), &track);
                       const ValueMap m = markerData(QStringLiteral("other"));
                       put(QStringLiteral("tracks/t2/markers/m1"), &m);
                   },
                   true,
                   false}),
    [](const auto& c) { return std::string(c.param.name); });

// Documents can arrive in either order. Until the track is there the note has no known readers and
// nobody finds it; writing the track must then reach back to markers already indexed.
TEST_F(NoteIndexTest, AMarkerWrittenBeforeItsTrackGetsItsReaders) {
    note(QStringLiteral("tracks/t1"), QStringLiteral("m1"), QStringLiteral("bridge"));
    EXPECT_EQ(notes(QStringLiteral("bridge")), QStringList());
    put(QStringLiteral("tracks/t1"), trackData({QStringLiteral("U1")}));
    EXPECT_EQ(notes(QStringLiteral("bridge")), QStringList{QStringLiteral("bridge")});
}

// The marker is written without `track_ref`, `read_allowed` or `track_is_deleted`, so their
// presence in the hit shows that they were taken from its track.
TEST_F(NoteIndexTest, HitsCarryTheMarkerAndItsTrack) {
    put(QStringLiteral("tracks/t1"), trackData({QStringLiteral("U1"), QStringLiteral("U3")}));
    note(QStringLiteral("tracks/t1"), QStringLiteral("m1"), QStringLiteral("bridge"));
    LKAlgoliaManager manager;
    manager.setCurrentUserUid([] { return QStringLiteral("U1"); });
    auto result = search(manager.buildQuery(QStringLiteral("markers"), QStringLiteral("bridge")));
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result->hits.size(), 1U);
    const SearchHit& hit = result->hits.front();
    EXPECT_EQ(hit.objectID, QStringLiteral("tracks/t1/markers/m1"));
    EXPECT_EQ(hit.attributes.value(QStringLiteral("track_ref")),
              Value(QStringLiteral("tracks/t1")));
    EXPECT_EQ(hit.attributes.value(QStringLiteral("read_allowed")),
              Value(ValueList{QStringLiteral("U1"), QStringLiteral("U3")}));
    EXPECT_EQ(hit.attributes.value(QStringLiteral("track_is_deleted")), Value(false));
    // `noteHitOf` turns the hit into bare ids, t1 and m1, although the hit itself names the marker
    // by its full path.
    const auto note = noteHitOf(hit);
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->trackId, QStringLiteral("t1"));
    EXPECT_EQ(note->markerId, QStringLiteral("m1"));
    // The fractional field is preferred; the whole-second one would give 75.
    EXPECT_EQ(note->seconds, 75.25);
    EXPECT_EQ(note->authorPath, QStringLiteral("users/U1"));
}

TEST_F(NoteIndexTest, OtherFiltersAreCheckedOnEachNote) {
    put(QStringLiteral("tracks/t1"), trackData({QStringLiteral("U1")}, true));
    note(QStringLiteral("tracks/t1"), QStringLiteral("m1"), QStringLiteral("bridge"));
    // The filter is set by hand because the manager's query does not return notes of a deleted
    // track, which is the very note this test needs to reach.
    SearchQuery q = query(QStringLiteral("markers"), QStringLiteral("bridge"));
    q.filters = QStringLiteral("is_deleted=0");
    auto result = search(q);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->hits.size(), 1U); // the marker is not deleted; its track is
    // The same query now tests the track's flag instead of the marker's, so the two cannot be
    // mixed up in the index.
    q.filters = QStringLiteral("track_is_deleted=0");
    result = search(q);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result->hits.empty());
}

// `text` is the line expected to be shown and `marked` the pieces of it to highlight, from left to
// right.
struct LineCase {
    const char* name;
    QString note;
    QString term;
    QString text;
    QStringList marked;
};

class NoteLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(NoteLineTest, ShowsTheLineWithTheMostWordsAsTyped) {
    const NoteLine line = noteMatchingLine(GetParam().note, GetParam().term);
    EXPECT_EQ(line.text, GetParam().text);
    QStringList marked;
    // Marks are half-open ranges counted in the shown line, not in the note. For "the **Bridge**
    // is flat" the mark is 6 to 12, which cuts out "Bridge" without its asterisks.
    for (const auto& [from, to] : line.marks) {
        marked << line.text.mid(from, to - from);
    }
    EXPECT_EQ(marked, GetParam().marked);
}

// The line holding the most words of the term wins, even over an earlier match, and is shown
// without its outer spaces. Marks follow the line's order, so "chorus bridge" marks "bridge"
// first. A match on a word's start marks only the typed length: "cafe" marks "CAFE" in
// "CAFETERIA". Markup comes back as plain characters. Without a match, the first line that is not
// blank is shown with no marks.
INSTANTIATE_TEST_SUITE_P(
    Notes,
    NoteLineTest,
    ::testing::Values(
        LineCase{"SecondLine",
                 u"intro fine\n  the **Bridge** is flat  \n"_qs,
                 u"bridge"_qs,
                 u"the **Bridge** is flat"_qs,
                 {u"Bridge"_qs}},
        LineCase{"MostWords",
                 u"bridge\nbridge and chorus flat\nchorus"_qs,
                 u"chorus bridge"_qs,
                 u"bridge and chorus flat"_qs,
                 {u"bridge"_qs, u"chorus"_qs}},
        LineCase{"StartsOfWordsFolded",
                 u"Café CAFETERIA decaf"_qs,
                 u"cafe"_qs,
                 u"Café CAFETERIA decaf"_qs,
                 {u"Café"_qs, u"CAFE"_qs}},
        LineCase{"MarkupStaysText",
                 u"<b>loud</b> [loud](javascript:x)"_qs,
                 u"loud"_qs,
                 u"<b>loud</b> [loud](javascript:x)"_qs,
                 {u"loud"_qs, u"loud"_qs}},
        LineCase{"NoMatchGivesTheFirstLine", u"\n\nfirst\nsecond"_qs, u"zzz"_qs, u"first"_qs, {}}),
    [](const auto& c) { return std::string(c.param.name); });

// The match sits in the middle of 408 characters, so text has to be cut away on both sides and
// each end gets an ellipsis.
TEST(NoteLine, ALongLineIsCutAroundItsFirstMatch) {
    const QString note =
        QString(200, QLatin1Char('a')) + u" bridge "_qs + QString(200, QLatin1Char('b'));
    const NoteLine line = noteMatchingLine(note, u"bridge"_qs);
    EXPECT_TRUE(line.text.startsWith(u"\u2026"_qs)) << line.text.toStdString();
    EXPECT_TRUE(line.text.endsWith(u"\u2026"_qs));
    // The limit applies to the text taken from the note; the two ellipses come on top of it.
    EXPECT_LE(line.text.size(), maxNoteLineLength + 2);
    ASSERT_EQ(line.marks.size(), 1U);
    // The match starts at 201 in the note, but the mark has to be shifted to the cut text, with
    // its leading ellipsis counted.
    EXPECT_EQ(line.text.mid(line.marks[0].first, line.marks[0].second - line.marks[0].first),
              u"bridge"_qs);
}

} // namespace
} // namespace tc::searchindex::testing
