/*
 * Checks how stored values are ordered, encoded and indexed. A table of value groups in ascending
 * order drives the ordering test: each pair is compared both as values and as index key bytes, and
 * both results must match the positions of the groups. A document of mixed kinds goes through the
 * codec with and without a field-name dictionary, and is then cut short and altered to exercise
 * the failure path. The catalogue tests turn the declared indexes and the deployed JSON into lines
 * of text and compare them in order, then plan queries and count the entries made for one
 * document.
 */
#include "core/store/document_codec.h"
#include "core/store/index_catalogue.h"
#include "core/store/index_key.h"
#include "core/store/value_order.h"
#include "support/store/repository_file.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace tc {
namespace {

// The text is read up to its first NUL, so values that contain U+0000 are built by adding a QChar
// instead of going through this helper.
QString q(const char* text) {
    return QString::fromUtf8(text);
}

// Values in ascending order; values in one group are equivalent.
std::vector<std::vector<Value>> orderedGroups() {
    const double inf = std::numeric_limits<double>::infinity();
    // Up to 2^53 every integer has an exact double, so big shares a group with its double. 2^53 +
    // 1 would round back to 2^53, so a comparison that merely converted the integer to double
    // would wrongly call the next group equal.
    const qint64 big = qint64{1} << 53;
    return {
        {Value()},
        {Value(false)},
        {Value(true)},
        {Value(std::nan(""))},
        {Value(-inf)},
        {Value(std::numeric_limits<qint64>::min())},
        {Value(-1), Value(-1.0)},
        {Value(-0.5)},
        {Value(0), Value(0.0), Value(-0.0)},
        {Value(1e-300)},
        {Value(3), Value(3.0)},
        {Value(big), Value(static_cast<double>(big))},
        {Value(big + 1)}, // not representable as a double
        {Value(std::numeric_limits<qint64>::max())},
        {Value(inf)},
        {Value(Timestamp::fromMicroseconds(-5))},
        {Value(Timestamp::fromMicroseconds(0))},
        {Value(Timestamp::fromMicroseconds(1700000000000000))},
        {Value(q(""))},
        {Value(QString(QChar(u'\0')))},
        {Value(q("a"))},
        {Value(QString(q("a")) + QChar(u'\0'))},
        {Value(q("a\x01"))},
        {Value(q("ab"))},
        {Value(QString(QChar(0xFFFD)))},
        {Value(QString::fromUcs4(U"\U0001F600"))}, // above U+FFFD in code point order
        {Value(QByteArray())},
        {Value(QByteArray("\x00", 1))},
        {Value(QByteArray("\xff"))},
        {Value(DocumentReference(q("users/A")))},
        {Value(DocumentReference(q("users/A/logs/x")))},
        {Value(DocumentReference(q("users/A-x")))}, // "A" < "A-x" segment-wise
        {Value(DocumentReference(q("users/B")))},
        {Value(LatLng(-10, 5))},
        {Value(LatLng(0, -5))},
        {Value(LatLng(0, 5))},
        {Value(ValueList{})},
        {Value(ValueList{Value(1)}), Value(ValueList{Value(1.0)})},
        {Value(ValueList{Value(1), Value(2)})},
        {Value(ValueList{Value(2)})},
        {Value(ValueMap{})},
        {Value(ValueMap{{q("a"), 1}}), Value(ValueMap{{q("a"), 1.0}})},
        {Value(ValueMap{{q("a"), 1}, {q("b"), 0}}), Value(ValueMap{{q("b"), 0}, {q("a"), 1}})},
        {Value(ValueMap{{q("a"), 2}})},
        {Value(ValueMap{{q("b"), 0}})},
    };
}

// Only the sign of a comparison result carries meaning, so it is reduced to -1, 0 or 1 before
// being checked: for -37 this gives 0 - 1 = -1.
int sign(int x) {
    return (x > 0) - (x < 0);
}

// appendIndexValue adds to the end of its buffer, so starting from an empty array yields the bytes
// of this one value. Keys of several fields are made by joining such results.
QByteArray key(const Value& v) {
    QByteArray out;
    appendIndexValue(out, v);
    return out;
}

// Orders keys as unsigned bytes, with a key that is a prefix of another coming first. For 01
// against 01 00, memcmp sees one equal byte and the size difference of -1 decides.
int compareKeys(const QByteArray& a, const QByteArray& b) {
    const int c = std::memcmp(
        a.constData(), b.constData(), static_cast<size_t>(std::min(a.size(), b.size())));
    return c != 0 ? sign(c) : sign(static_cast<int>(a.size() - b.size()));
}

TEST(StoreValueOrder, CompareAndIndexKeysAgreeWithTheDeclaredOrder) {
    const auto groups = orderedGroups();
    for (size_t gi = 0; gi < groups.size(); ++gi) {
        for (size_t gj = 0; gj < groups.size(); ++gj) {
            // The expected sign comes from the group positions alone. Both loops run over all
            // groups, so each pair is checked in both directions, and each value also meets
            // itself; NaN must therefore compare equal to NaN here, unlike with the C++ ==
            // operator.
            const int expected = gi < gj ? -1 : (gi > gj ? 1 : 0);
            for (const Value& a : groups[gi]) {
                for (const Value& b : groups[gj]) {
                    EXPECT_EQ(sign(compareValues(a, b)), expected)
                        << a.debugString().toStdString() << " vs " << b.debugString().toStdString();
                    // compareKeys gives 0 only for identical bytes, so equivalent values such as 3
                    // and 3.0 must produce exactly the same key.
                    EXPECT_EQ(compareKeys(key(a), key(b)), expected)
                        << "keys of " << a.debugString().toStdString() << " vs "
                        << b.debugString().toStdString();
                }
            }
        }
    }
}

TEST(StoreValueOrder, ConcatenatedKeysCompareFieldByField) {
    // A shorter first part must not leak into the second.
    QByteArray ab = key(Value(q("a"))) + key(Value(q("b")));
    QByteArray aab = key(Value(q("aa"))) + key(Value(q("b")));
    // By fields, "a" comes before "aa". Plainly joined text would be "ab" against "aab", where the
    // second byte reverses that order, so the key has to mark where the first field ends.
    EXPECT_LT(compareKeys(ab, aab), 0);
    const QByteArray prefix = key(Value(q("a")));
    // The successor works as an exclusive upper bound for keys that begin with the prefix: ab,
    // whose whole first field is "a", falls below it, and aab falls above it.
    EXPECT_LT(compareKeys(ab, prefixSuccessor(prefix)), 0);
    EXPECT_GT(compareKeys(aab, prefixSuccessor(prefix)), 0);
    // A trailing 0xff cannot be raised, so it is dropped and the byte before it goes up by one: 01
    // ff ff becomes 02. When 0xff is all there is, nothing can be raised and the empty result
    // means that no upper bound exists.
    EXPECT_EQ(prefixSuccessor(QByteArray("\x01\xff\xff")), QByteArray("\x02"));
    EXPECT_TRUE(prefixSuccessor(QByteArray("\xff")).isEmpty());
}

ValueMap everyKind() {
    // The entries favour edge values: the lowest qint64, a time before the epoch, bytes with a
    // leading zero (hence the explicit length), nested maps and an empty field name. The keys are
    // not in alphabetical order, so a codec that sorted them would fail the key order check. The
    // NaN entry means that map equality must treat NaN as equal to itself.
    return {{q("null"), Value()},
            {q("bool"), true},
            {q("int"), std::numeric_limits<qint64>::min()},
            {q("double"), -2.5},
            {q("nan"), std::nan("")},
            {q("string"), QString::fromUcs4(U"Grüße \U0001F600")},
            {q("bytes"), QByteArray("\x00\x01\xff", 3)},
            {q("time"), Timestamp::fromMicroseconds(-123456789)},
            {q("point"), LatLng(51.5, -0.12)},
            {q("ref"), DocumentReference(q("tracks/T1/markers/M1"))},
            {q("list"), ValueList{Value(1), Value(q("x")), Value(ValueMap{{q("k"), false}})}},
            {q("map"), ValueMap{{q("inner"), ValueMap{{q("deep"), 1.5}}}, {q(""), 0}}}};
}

// An in-memory field-name dictionary.
class Names : public FieldNames {
public:
    // A name's number is its position in m_names, so the first new name gets 0 and a repeated name
    // gets its old number back. Names are not removed, which keeps earlier encoded bytes readable.
    std::optional<quint32> numberFor(const QString& name) override {
        const auto at = std::find(m_names.begin(), m_names.end(), name);
        if (at != m_names.end()) {
            return static_cast<quint32>(at - m_names.begin());
        }
        m_names.push_back(name);
        return static_cast<quint32>(m_names.size() - 1);
    }
    // An unassigned number gives null instead of reading past the end. The pointer refers into the
    // vector, so it holds only until numberFor adds another name and possibly moves the storage.
    const QString* nameOf(quint32 number) override {
        return number < m_names.size() ? &m_names[number] : nullptr;
    }

private:
    std::vector<QString> m_names;
};

TEST(StoreDocumentCodec, RoundTripsEveryStoredKind) {
    const ValueMap data = everyKind();
    Names names;
    // Encoding fills the dictionary as it meets names, so decoding has to use the same object.
    auto encoded = encodeDocument(data, names);
    ASSERT_TRUE(encoded);
    auto decoded = decodeDocument(*encoded, names);
    ASSERT_TRUE(decoded) << decoded.error().toString().toStdString();
    EXPECT_EQ(*decoded, data);
    // The order table treats maps with the same entries in a different order as equivalent, so the
    // sequence of keys gets a check of its own.
    EXPECT_EQ(decoded->keys(), data.keys()) << "key order is kept";
}

TEST(StoreDocumentCodec, RepeatedListsDecodeAsIndependentValues) {
    Names names;
    const ValueMap data{{q("read_allowed"), ValueList{Value("u1"), Value("u2")}}};
    const QByteArray bytes = *encodeDocument(data, names);
    auto first = decodeDocument(bytes, names);
    auto second = decodeDocument(bytes, names);
    ASSERT_TRUE(first && second);
    // Both copies were decoded before this change, so storage shared between them would make "u3"
    // appear in second as well.
    first.value()[q("read_allowed")].mutableList().push_back(Value("u3"));
    EXPECT_EQ(second->value(q("read_allowed")), data.value(q("read_allowed")));
    // Decoding again after the change shows that the altered list is not handed out for the same
    // bytes.
    auto third = decodeDocument(bytes, names);
    ASSERT_TRUE(third);
    EXPECT_EQ(*third, data);
}

// The form written without a dictionary can be read with or without one, but the numbered form can
// be read only with the dictionary that assigned its numbers.
TEST(StoreDocumentCodec, SelfDescribingFormRoundTripsWithoutADictionary) {
    const ValueMap data = everyKind();
    auto decoded = decodeDocument(encodeDocument(data));
    ASSERT_TRUE(decoded) << decoded.error().toString().toStdString();
    EXPECT_EQ(*decoded, data);
    Names names; // the numbered reader reads it too
    auto viaNames = decodeDocument(encodeDocument(data), names);
    ASSERT_TRUE(viaNames);
    EXPECT_EQ(*viaNames, data);
    EXPECT_FALSE(decodeDocument(*encodeDocument(data, names))) << "numbers need the dictionary";
}

TEST(StoreDocumentCodec, DamagedBytesFailWithDataLossAndNeverCrash) {
    Names names;
    const QByteArray bytes = *encodeDocument(everyKind(), names);
    // Each proper prefix is tried, from the empty array at cut 0 up to one byte short. The
    // assertion ends the test if a cut decodes, because the next line needs an error to read.
    for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
        auto decoded = decodeDocument(bytes.left(cut), names);
        ASSERT_FALSE(decoded) << "cut at " << cut;
        EXPECT_EQ(decoded.error().code, ErrorCode::DataLoss);
    }
    EXPECT_FALSE(decodeDocument(bytes + QByteArray("\x00", 1), names)) << "trailing bytes";
    QByteArray unknownName = bytes;
    // The document uses 16 distinct names, so the numbers handed out reach 15 at most, and 0x7f
    // (127) makes nameOf return null. The offset 2 is tied to the encoded layout and to the first
    // entry of the document.
    unknownName[2] = 0x7f; // the first entry's name number
    EXPECT_FALSE(decodeDocument(unknownName, names)) << "unknown field name";
    auto* generator = QRandomGenerator::global();
    for (int round = 0; round < 2000; ++round) {
        QByteArray noisy = bytes;
        for (int flips = 0; flips < 3; ++flips) {
            // A random byte may equal the old one or form another valid document, so no particular
            // result can be expected. The positions and bytes differ from run to run.
            noisy[generator->bounded(noisy.size())] = static_cast<char>(generator->bounded(256));
        }
        (void)decodeDocument(noisy, names); // must return, success or failure
    }
}

// --- The declared indexes and deploy/firestore.indexes.json ---------------------

QJsonObject deployedIndexes() {
    // ASSERT macros return void and cannot be used in a function with a result, so a failed open
    // is only recorded. The parse then yields an empty object and the caller compares against
    // empty lists.
    QFile file(testing::repositoryFile(q("deploy/firestore.indexes.json")));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    return QJsonDocument::fromJson(file.readAll()).object();
}

TEST(StoreIndexCatalogue, MatchesTheDeployedIndexesFile) {
    const QJsonObject deployed = deployedIndexes();
    // Composite indexes: the same collection, scope and fields in order.
    QStringList declaredComposite;
    QStringList declaredGroupFields;
    for (const IndexDefinition& index : declaredIndexes()) {
        if (index.fields.size() == 1) {
            if (index.scope == IndexDefinition::Scope::CollectionGroup) {
                declaredGroupFields << index.collectionId + q(":") + index.fields[0].path;
            }
            continue; // collection-scoped single fields are automatic in the hosted database
        }
        QStringList fields;
        for (const IndexField& f : index.fields) {
            // Both sides are reduced to the same text so that a mismatch is readable. Fields x in
            // Contains mode and y in another mode, in collection c, give "c COLLECTION: x
            // CONTAINS, y ASC". The JSON side recognises Contains by the presence of arrayConfig.
            fields << f.path + (f.mode == IndexField::Mode::Contains ? q(" CONTAINS") : q(" ASC"));
        }
        declaredComposite << index.collectionId + q(" ") +
                                 (index.scope == IndexDefinition::Scope::Collection
                                      ? q("COLLECTION")
                                      : q("COLLECTION_GROUP")) +
                                 q(": ") + fields.join(q(", "));
    }
    QStringList deployedComposite;
    for (const QJsonValue& entry : deployed.value(q("indexes")).toArray()) {
        const QJsonObject index = entry.toObject();
        QStringList fields;
        for (const QJsonValue& f : index.value(q("fields")).toArray()) {
            const QJsonObject field = f.toObject();
            fields << field.value(q("fieldPath")).toString() +
                          (field.contains(q("arrayConfig")) ? q(" CONTAINS") : q(" ASC"));
        }
        deployedComposite << index.value(q("collectionGroup")).toString() + q(" ") +
                                 index.value(q("queryScope")).toString() + q(": ") +
                                 fields.join(q(", "));
    }
    // These are lists, not sets, so the indexes must also appear in the file in the order in which
    // they are declared.
    EXPECT_EQ(deployedComposite, declaredComposite);

    QStringList deployedGroupFields;
    for (const QJsonValue& entry : deployed.value(q("fieldOverrides")).toArray()) {
        const QJsonObject override = entry.toObject();
        for (const QJsonValue& i : override.value(q("indexes")).toArray()) {
            // Overrides of other scopes are passed over, to match the declared side, which skips
            // collection-scoped single fields.
            if (i.toObject().value(q("queryScope")).toString() == q("COLLECTION_GROUP")) {
                deployedGroupFields << override.value(q("collectionGroup")).toString() + q(":") +
                                           override.value(q("fieldPath")).toString();
            }
        }
    }
    EXPECT_EQ(deployedGroupFields, declaredGroupFields);
}

TEST(StoreIndexCatalogue, EveryCatalogueQueryIsServedByAnIndex) {
    const DocumentReference playlist(q("playlists/P"));
    const std::vector<Query> queries{
        Query(CollectionReference(q("sets")))
            .whereArrayContains(q("read_allowed"), q("U"))
            .whereEqualTo(q("is_deleted"), false)
            .orderBy(q("set_name")),
        Query(CollectionReference(q("playlists")))
            .whereEqualTo(q("set_ref"), DocumentReference(q("sets/S")))
            .whereEqualTo(q("is_deleted"), false)
            .whereArrayContains(q("read_allowed"), q("U"))
            .orderBy(q("playlist_name")),
        Query(CollectionReference(q("tracks")))
            .whereEqualTo(q("playlist_ref"), playlist)
            .whereEqualTo(q("is_deleted"), false)
            .whereArrayContains(q("read_allowed"), q("U"))
            .orderBy(q("order")),
        Query(CollectionReference(q("tracks/T/markers"))).whereEqualTo(q("is_deleted"), false),
        Query(CollectionReference(q("users/U/user_audit_logs")))
            .whereEqualTo(q("date"), q("2024-05-01"))
            .limit(1),
        Query::collectionGroup(q("user_audit_logs")).whereEqualTo(q("date"), q("2024-05-01")),
    };
    for (const Query& query : queries) {
        auto plan = planQuery(query, 1);
        ASSERT_TRUE(plan) << query.toString().toStdString();
        // A plan can succeed with another alternative of the variant, so success alone does not
        // show that an index is used.
        EXPECT_TRUE(std::holds_alternative<IndexScan>(plan.value()))
            << query.toString().toStdString();
    }
}

TEST(StoreIndexCatalogue, ArrayContainsGivesOneEntryPerDistinctElement) {
    // The counts below rely on the first index listed for tracks covering both read_allowed, as
    // the array field, and order.
    const IndexDefinition& tracks = *indexesForCollection(q("tracks"))[0];
    ValueMap data{{q("playlist_ref"), DocumentReference(q("playlists/P"))},
                  {q("is_deleted"), false},
                  {q("read_allowed"), ValueList{Value("a"), Value("b"), Value("a")}},
                  {q("order"), 1.0}};
    const IndexedDocument where{1, q("tracks"), q("T1")};
    // The list has three elements but "a" occurs twice, so two keys remain.
    EXPECT_EQ(indexKeys(tracks, where, data).size(), 2u);
    data.remove(q("order"));
    EXPECT_TRUE(indexKeys(tracks, where, data).empty()) << "no order, no entry";
}

} // namespace
} // namespace tc
