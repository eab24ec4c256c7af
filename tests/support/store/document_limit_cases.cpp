// Store cases for the limits on one document (depth, field count, size) that
// every DocumentStore enforces on writes, the hosted database's own.

#include "support/store/document_store_cases.h"

namespace tc::testing {

namespace {

QString q(const char* text) {
    return QString::fromUtf8(text);
}

// Folds success and failure into one string, so a row can name "ok" beside the error codes and a
// mismatch prints both as text.
QString codeOf(const Status& status) {
    return status ? q("ok") : errorCodeName(status.error().code);
}

// A value whose contents reach `levels` levels below it: maps, or maps and
// lists taking turns (a list may not hold a list).
Value deeper(int levels, bool withLists = false) {
    // Built from the inside out: each turn wraps what is there so far, counting down, so the
    // outermost key is x1. deeper(2) gives {x1: {x2: 1}}, and deeper(0) is the bare 1.
    Value value(1);
    for (int level = levels; level > 0; --level) {
        // Odd levels become lists and even ones maps, so no list directly holds a list. Level 1 is
        // wrapped last, so the outermost container is then a list.
        if (withLists && level % 2 == 1) {
            value = Value(ValueList{value});
        } else {
            value = Value(ValueMap{{QStringLiteral("x%1").arg(level), value}});
        }
    }
    return value;
}

// `maps` maps of `each` fields each, plus `extra` fields at the top.
ValueMap wide(int maps, int each, int extra = 0) {
    // An inner map is a field itself, besides the fields it holds: wide(200, 99) has 200 + 200 *
    // 99 = 20,000 fields, and an extra of 1 makes 20,001.
    ValueMap data;
    for (int m = 0; m < maps; ++m) {
        ValueMap inner;
        for (int f = 0; f < each; ++f) {
            inner.insert(QStringLiteral("f%1").arg(f), f);
        }
        data.insert(QStringLiteral("m%1").arg(m), inner);
    }
    for (int e = 0; e < extra; ++e) {
        data.insert(QStringLiteral("e%1").arg(e), e);
    }
    return data;
}

// One write to users/alice (by alice), after an optional set of `stored`.
struct LimitRow {
    const char* name;
    std::function<ValueMap()> stored; // none: nothing stored first
    WriteBatch::Write::Kind kind;
    // A function, not a finished value: listing the cases builds none of these large documents,
    // and a case builds its own when it runs. For an update the keys may be dotted paths.
    std::function<ValueMap()> data;
    const char* expected;
    // The document after an accepted update (a set stores its data).
    std::function<ValueMap()> updated = {};
};

constexpr qsizetype mib = 1024 * 1024;

// The numbers here put a row exactly at a limit or just past it. A change to deeper() or wide()
// shifts them all, so the sums have to be worked out again with it.
std::vector<LimitRow> limitRows() {
    using Kind = WriteBatch::Write::Kind;
    const auto none = std::function<ValueMap()>();
    return {
        {"Depth20IsAccepted",
         none,
         Kind::Set,
         [] {
             // The document's own map is a level too: 1 + 19 = 20.
             return ValueMap{{q("a"), deeper(19)}};
         },
         "ok"},
        {"Depth21IsRefused",
         none,
         Kind::Set,
         [] {
             return ValueMap{{q("a"), deeper(20)}};
         },
         "invalid-argument"},
        {"Depth20ThroughListsIsAccepted",
         none,
         Kind::Set,
         [] {
             return ValueMap{{q("a"), deeper(19, true)}};
         },
         "ok"},
        {"Depth21ThroughListsIsRefused",
         none,
         Kind::Set,
         [] {
             return ValueMap{{q("a"), deeper(20, true)}};
         },
         "invalid-argument"},
        {"UpdateReachingDepth20IsAccepted",
         [] {
             return ValueMap{{q("a"), ValueMap{{q("b"), 1}}}};
         },
         Kind::Update,
         [] {
             // The document and the map a take two levels, and 2 + 18 = 20. What counts is the
             // merged document, not the depth of the value sent.
             return ValueMap{{q("a.b"), deeper(18)}};
         },
         "ok",
         [] {
             return ValueMap{{q("a"), ValueMap{{q("b"), deeper(18)}}}};
         }},
        {"UpdateReachingDepth21IsRefused",
         [] {
             return ValueMap{{q("a"), ValueMap{{q("b"), 1}}}};
         },
         Kind::Update,
         [] {
             return ValueMap{{q("a.b"), deeper(19)}};
         },
         "invalid-argument"},
        {"DottedUpdateCreatingMapsCountsTheirLevels",
         [] {
             return ValueMap{{q("z"), 1}};
         },
         Kind::Update,
         [] {
             // The path creates the maps a, b, c and d below the document: 1 + 4 + 16 = 21 levels,
             // although the value sent has only 16.
             return ValueMap{{q("a.b.c.d.e"), deeper(16)}};
         },
         "invalid-argument"},
        {"Fields20000CountingNestedOnesAreAccepted",
         none,
         Kind::Set,
         [] { return wide(200, 99); },
         "ok"},
        {"Fields20001AreRefused",
         none,
         Kind::Set,
         [] { return wide(200, 99, 1); },
         "invalid-argument"},
        {"FieldsInsideMapsInListsCount",
         none,
         Kind::Set,
         [] {
             ValueList list;
             // Only the maps go into the list, without their m names: 200 * 100 = 20,000 fields
             // inside them, and the field "list" is the 20,001st.
             for (const auto& entry : wide(200, 100)) {
                 list.push_back(entry.second);
             }
             return ValueMap{{q("list"), list}};
         },
         "invalid-argument"},
        {"UpdateAddingThe20001stFieldIsRefused",
         [] { return wide(200, 99); },
         Kind::Update,
         [] {
             // The stored document is accepted at exactly 20,000 fields, so this single new one
             // crosses the limit.
             return ValueMap{{q("m0.extra"), 1}};
         },
         "invalid-argument"},
        {"UpdateOfADocumentAtTheFieldLimitIsAccepted",
         [] { return wide(200, 99); },
         Kind::Update,
         [] {
             // Replaces a field that already exists, so the count stays at 20,000.
             return ValueMap{{q("m0.f0"), "changed"}};
         },
         "ok",
         [] {
             ValueMap data = wide(200, 99);
             // The nested map is a separate value here, so the change shows in data only once it
             // is inserted again.
             ValueMap first = data.value(q("m0")).toMap();
             first.insert(q("f0"), "changed");
             data.insert(q("m0"), first);
             return data;
         }},
        {"BytesOfAlmostOneMiBAreAccepted",
         none,
         Kind::Set,
         [] {
             // Stops 1,024 bytes short, which leaves room for whatever counts towards the size
             // besides the value itself.
             return ValueMap{{q("b"), QByteArray(mib - 1024, 'x')}};
         },
         "ok"},
        {"BytesOfOneMiBAndOneAreRefused",
         none,
         Kind::Set,
         [] {
             return ValueMap{{q("b"), QByteArray(mib + 1, 'x')}};
         },
         "invalid-argument"},
        {"TextOfOneMiBAndOneIsRefused",
         none,
         Kind::Set,
         [] {
             // The letter x takes one byte in UTF-8, so the text alone is one byte over.
             return ValueMap{{q("s"), QString(mib + 1, QLatin1Char('x'))}};
         },
         "invalid-argument"},
        {"UpdateGrowingPastOneMiBIsRefused",
         [] {
             return ValueMap{{q("a"), QByteArray(mib / 2, 'x')}};
         },
         Kind::Update,
         [] {
             // 524,288 stored bytes and 524,289 new ones make 1,048,577, one more than a mebibyte.
             // Neither value is too large alone, so only a check of the merged document refuses
             // this.
             return ValueMap{{q("b"), QByteArray(mib / 2 + 1, 'x')}};
         },
         "invalid-argument"},
    };
}

void runLimitRow(StoreHarness& h, const LimitRow& row) {
    h.signIn(q("alice"));
    const DocumentReference user(q("users/alice"));
    if (row.stored) {
        // The starting document has to be accepted itself; if it is not, the assertion leaves the
        // function before the write under test.
        ASSERT_TRUE(h.set(user, row.stored()));
    }
    // A refused write fails its whole batch: the audit log stays unwritten.
    WriteBatch batch;
    const DocumentReference log(q("users/alice/user_audit_logs/l"));
    // Goes into the batch ahead of the write under test, so a store that applied writes one by one
    // would leave it behind after a refusal.
    batch.set(log, {{q("date"), "d"}});
    const ValueMap data = row.data();
    if (row.kind == WriteBatch::Write::Kind::Set) {
        batch.set(user, data);
    } else {
        batch.update(user, data);
    }
    const Status status = h.commit(std::move(batch));
    ASSERT_EQ(codeOf(status), q(row.expected))
        << (status ? "" : status.error().message.toStdString());
    if (!status) {
        // The owner may read this log, so its absence shows as NotFound and not as a refused read.
        auto logRead = h.get(log);
        ASSERT_FALSE(logRead);
        EXPECT_EQ(logRead.error().code, ErrorCode::NotFound);
        return;
    }
    // Whatever a write accepts, a read returns whole.
    auto read = h.get(user);
    ASSERT_TRUE(read) << read.error().message.toStdString();
    // An update's data may hold dotted paths, which are not the document's fields, so an accepted
    // update row has to supply `updated`. EXPECT_TRUE also keeps a failure from printing two huge
    // documents.
    EXPECT_TRUE(read->data == (row.updated ? row.updated() : data));
}

// Names: at most 1,000 UTF-16 code units, the count the hosted database's
// rules give a string (an emoji is 2), for every named document; the store
// refuses a longer one before writing anything.
void namesAreAtMostAThousandCharacters(StoreHarness& h) {
    h.signIn(q("alice"));
    // Outside the basic plane, so QString holds it as a surrogate pair: 500 of them are 1,000 code
    // units, and one letter more makes 1,001.
    const QString emoji = QString::fromUcs4(U"\U0001F3B5");
    struct Row {
        const char* what;
        QString name;
        const char* expected;
    };
    const std::vector<Row> rows{
        {"1,000 letters", QString(1000, QLatin1Char('a')), "ok"},
        {"1,001 letters", QString(1001, QLatin1Char('a')), "invalid-argument"},
        {"500 emoji", emoji.repeated(500), "ok"},
        {"500 emoji and a letter", emoji.repeated(500) + QLatin1Char('a'), "invalid-argument"},
    };
    const Value me(DocumentReference(q("users/alice")));
    const auto shared = [&](ValueMap extra) {
        ValueMap data{{q("owner_ref"), me},
                      {q("updated_by"), me},
                      {q("read_allowed"), ValueList{Value("alice")}},
                      {q("write_allowed"), ValueList{Value("alice")}},
                      {q("is_deleted"), false}};
        for (const auto& [key, value] : extra) {
            data.insert(key, value);
        }
        return data;
    };
    for (const Row& row : rows) {
        const Value name(row.name);
        // All four kinds of name go into one batch, so "ok" needs every one of them to pass. The
        // set and the playlist are the parents of what follows them. Later rows write the same
        // paths, so an accepted row replaces the one before.
        WriteBatch batch;
        batch.set(DocumentReference(q("sets/s")), shared({{q("set_name"), name}}));
        batch.set(
            DocumentReference(q("playlists/p")),
            shared({{q("set_ref"), DocumentReference(q("sets/s"))}, {q("playlist_name"), name}}));
        batch.set(DocumentReference(q("tracks/t")),
                  shared({{q("playlist_ref"), DocumentReference(q("playlists/p"))},
                          {q("order"), 1.0},
                          {q("track_name"), name}}));
        batch.set(DocumentReference(q("profiles/alice")), {{q("display_name"), name}});
        EXPECT_EQ(codeOf(h.commit(std::move(batch))), q(row.expected)) << row.what;
        // Each kind alone, as a rename.
        for (const auto& [path, key] :
             std::vector<std::pair<const char*, const char*>>{{"sets/s", "set_name"},
                                                              {"playlists/p", "playlist_name"},
                                                              {"tracks/t", "track_name"}}) {
            // Only accepted names are tried here; a refused row leaves the documents of the last
            // accepted one in place.
            if (q(row.expected) == q("ok")) {
                EXPECT_EQ(codeOf(h.update(DocumentReference(q(path)),
                                          {{q(key), name}, {q("updated_by"), me}})),
                          q("ok"))
                    << row.what << " " << path;
            }
        }
    }
    // The track exists by now, from the accepted rows, so the refusal comes from the name's length
    // and not from a missing document.
    EXPECT_EQ(codeOf(h.update(
                  DocumentReference(q("tracks/t")),
                  {{q("track_name"), QString(1001, QLatin1Char('b'))}, {q("updated_by"), me}})),
              q("invalid-argument"));
    // Other text is held only to the document's size.
    EXPECT_EQ(codeOf(h.update(
                  DocumentReference(q("tracks/t")),
                  {{q("track_file_url"), QString(5000, QLatin1Char('u'))}, {q("updated_by"), me}})),
              q("ok"));
}

} // namespace

std::vector<StoreCase> documentLimitCases() {
    std::vector<StoreCase> cases;
    // The vector is a temporary that is gone after the loop, so the lambda has to keep its own
    // copy of the row.
    for (const LimitRow& row : limitRows()) {
        cases.push_back(
            {std::string("Limit_") + row.name, [row](StoreHarness& h) { runLimitRow(h, row); }});
    }
    cases.push_back({"Limit_NamesAreAtMostAThousandCharacters", namesAreAtMostAThousandCharacters});
    return cases;
}

} // namespace tc::testing
