// The queue's stored form of a batch: every kind of value, and the
// write-only ones wherever they stand, come back as written; damaged bytes
// are refused rather than read as something else.

#include "hosted/offline/write_codec.h"

#include <gtest/gtest.h>

namespace tc::hosted::offline {
namespace {

// Only the encoder is given the database name; decodeWrites gets the bytes alone, so a reference
// has to come back equal without it.
const QString kDatabase = QStringLiteral("projects/p/databases/(default)");

QString q(const char* text) {
    return QString::fromUtf8(text);
}

struct CodecRow {
    const char* name;
    WriteBatch::Write write;
};

class WriteCodec : public ::testing::TestWithParam<CodecRow> {};

TEST_P(WriteCodec, ABatchComesBackAsWritten) {
    // A plain update follows the row's own write, so each row also checks that a batch of two
    // keeps its order and that one write's values do not spill into the next.
    const std::vector<WriteBatch::Write> writes{GetParam().write,
                                                {WriteBatch::Write::Kind::Update,
                                                 DocumentReference(q("sets/s1")),
                                                 {{q("set_name"), q("Second")}}}};
    auto decoded = decodeWrites(encodeWrites(writes, kDatabase));
    ASSERT_TRUE(decoded) << decoded.error().toString().toStdString();
    // Fatal on purpose: the loop below indexes the decoded batch by the size of the written one
    // and would read past the end of a shorter one.
    ASSERT_EQ(decoded->size(), 2u);
    for (size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ((*decoded)[i].kind, writes[i].kind);
        EXPECT_EQ((*decoded)[i].reference, writes[i].reference);
        EXPECT_EQ((*decoded)[i].data, writes[i].data);
    }
}

// Values picked because a careless text form would change them: quotes inside a string, 2^53
// (9007199254740992, the end of the range where a double holds every integer), 0.1 with no exact
// binary form, and bytes that begin with zero, hence the explicit length 2. The other rows put a
// server timestamp at the top level and inside a map, and a map inside an array union.
INSTANTIATE_TEST_SUITE_P(
    Values,
    WriteCodec,
    ::testing::Values(
        CodecRow{"StoredKinds",
                 {WriteBatch::Write::Kind::Set,
                  DocumentReference(q("tracks/t1")),
                  {{q("s"), q("Take \"1\"")},
                   {q("i"), qint64{1} << 53},
                   {q("d"), 0.1},
                   {q("b"), true},
                   {q("n"), Value()},
                   {q("t"), Timestamp::fromMicroseconds(1'700'000'000'123'456)},
                   {q("r"), DocumentReference(q("playlists/p1"))},
                   {q("bytes"), QByteArray("\x00\xff", 2)},
                   {q("list"), ValueList{Value(q("a")), Value(2)}}}}},
        CodecRow{"ServerTimestampsAtAnyDepth",
                 {WriteBatch::Write::Kind::Update,
                  DocumentReference(q("tracks/t1")),
                  {{q("updated_at"), Value::serverTimestamp()},
                   {q("meta.inner"), ValueMap{{q("at"), Value::serverTimestamp()}, {q("k"), 1}}}}}},
        CodecRow{"ArrayUnions",
                 {WriteBatch::Write::Kind::Update,
                  DocumentReference(q("users/u/user_audit_logs/d")),
                  {{q("changes"),
                    Value::arrayUnion(ValueList{Value(ValueMap{{q("field"), q("name")}})})}}}}),
    [](const ::testing::TestParamInfo<CodecRow>& row) { return std::string(row.param.name); });

TEST(WriteCodecDamage, BytesThatAreNoBatchAreRefused) {
    // One kind of damage each: text that is not JSON, an unknown kind, a path of one segment where
    // the valid rows have collection and id, and a field whose value object names no type. The
    // last three are well-formed JSON, so parsing alone does not catch them.
    for (const QByteArray& bytes :
         {QByteArray("not json"),
          QByteArray(R"([{"kind":"drop","path":"a/b","fields":{}}])"),
          QByteArray(R"([{"kind":"set","path":"a","fields":{}}])"),
          QByteArray(R"([{"kind":"set","path":"a/b","fields":{"x":{}}}])")}) {
        auto decoded = decodeWrites(bytes);
        ASSERT_FALSE(decoded) << bytes.constData();
        // The code matters as much as the refusal: a caller can tell damaged storage from other
        // errors by it.
        EXPECT_EQ(decoded.error().code, ErrorCode::DataLoss) << bytes.constData();
    }
}

} // namespace
} // namespace tc::hosted::offline
