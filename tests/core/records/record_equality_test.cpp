#include "core/records/sets_record.h"
#include "core/records/tracks_record.h"
#include "core/records/users_record.h"

#include <QHash>
#include <QSet>

#include <gtest/gtest.h>

#include <unordered_map>

namespace tc {
namespace {

DocumentReference ref(const QString& path) {
    return DocumentReference(path);
}

TEST(RecordEquality, SameDocumentReadTwiceIsEqual) {
    const TracksRecord before(ref(QStringLiteral("tracks/T1")),
                              {{QStringLiteral("track_name"), "Intro"}});
    const TracksRecord after(
        ref(QStringLiteral("tracks/T1")),
        {{QStringLiteral("track_name"), "Outro"}, {QStringLiteral("order"), 4.0}});
    EXPECT_EQ(before, after);
    EXPECT_EQ(qHash(before), qHash(after));
    EXPECT_EQ(qHash(before), qHash(QStringLiteral("tracks/T1")));
}

TEST(RecordEquality, DifferentDocumentsOrTypesDiffer) {
    const ValueMap data{{QStringLiteral("order"), 1.0}};
    EXPECT_NE(SetsRecord(ref(QStringLiteral("sets/S1")), data),
              SetsRecord(ref(QStringLiteral("sets/S2")), data));
    // The same path seen through two record types: not the same record.
    EXPECT_NE(static_cast<const FirestoreRecord&>(SetsRecord(ref(QStringLiteral("x/1")), data)),
              static_cast<const FirestoreRecord&>(TracksRecord(ref(QStringLiteral("x/1")), data)));
}

// Equality must compare the paths, not their hashes. A full 64-bit collision
// cannot be produced on purpose, so this looks for paths whose hashes agree in
// their low 20 bits (as a narrower hash code would) and checks that those
// records are still different. An equality built on hash codes fails here.
TEST(RecordEquality, PathsWithCollidingHashBitsStayDistinct) {
    constexpr size_t kMask = (size_t{1} << 20) - 1;
    std::unordered_map<size_t, QString> firstPathForBits;
    int collisions = 0;
    for (int i = 0; i < 20000; ++i) {
        const QString path = QStringLiteral("users/U%1").arg(i);
        const UsersRecord record(ref(path), ValueMap{});
        const size_t bits = qHash(record) & kMask;
        const auto [it, inserted] = firstPathForBits.emplace(bits, path);
        if (!inserted) {
            ++collisions;
            const UsersRecord other(ref(it->second), ValueMap{});
            EXPECT_NE(record, other) << path.toStdString() << " vs " << it->second.toStdString();
        }
    }
    EXPECT_GT(collisions, 0) << "the sample should contain colliding hash bits";
}

TEST(RecordEquality, RecordsWorkAsSetElements) {
    QSet<UsersRecord> users;
    users.insert(UsersRecord(ref(QStringLiteral("users/U1")), {{QStringLiteral("email"), "a"}}));
    users.insert(UsersRecord(ref(QStringLiteral("users/U1")), {{QStringLiteral("email"), "b"}}));
    users.insert(UsersRecord(ref(QStringLiteral("users/U2")), ValueMap{}));
    EXPECT_EQ(users.size(), 2);
}

} // namespace
} // namespace tc
