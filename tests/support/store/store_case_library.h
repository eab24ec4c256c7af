#pragma once

#include "support/store/store_harness.h"

#include <initializer_list>
#include <string>

// The library of documents that the store cases share, and the helpers they
// write their rows with.
namespace tc::testing::library {

inline QString q(const char* text) {
    return QString::fromUtf8(text);
}

inline DocumentReference ref(const char* path) {
    return DocumentReference(q(path));
}

inline ValueList strings(std::initializer_list<const char*> items) {
    ValueList list;
    for (const char* item : items) {
        list.emplace_back(q(item));
    }
    return list;
}

// A set, playlist or track document as its owner creates it: the owner, the
// lists, "is_deleted" false, the owner as "created_by" and "updated_by" and
// the server's time as "created_at" and "updated_at", then `extra` (which
// adds the collection's own fields: the name, the parent, the order).
ValueMap shared(const char* owner,
                std::initializer_list<const char*> readers,
                std::initializer_list<const char*> writers,
                ValueMap extra = {});

// Adds to batch the playlist at `playlist` ("playlists/p") and a set of its
// own ("sets/p-set"), owned by `owner`, which `members` may read and write
// (the owner alone when empty): the parents the access rules want before a
// track is made.
void addPlaylist(WriteBatch& batch,
                 const QString& playlist,
                 const QString& owner = QStringLiteral("alice"),
                 QStringList members = {});

// A marker as its maker creates it, then `extra`.
ValueMap marker(const char* owner, ValueMap extra = {});

// users/<uid> as a reference value.
Value userRef(const char* uid);

inline QString codeOf(const Status& status) {
    return status ? q("ok") : errorCodeName(status.error().code);
}

template <typename T> QString codeOf(const Result<T>& result) {
    return result ? q("ok") : errorCodeName(result.error().code);
}

// Commits the library, each user's documents as that user, and signs out.
// Alice owns most of it, and shares her playlist "alicePlaylist" with Bob for
// reading and writing; Bob has a private set, a set Alice may read, a
// playlist in it Alice may also write, and two tracks in Alice's playlist,
// one only he may read. Bob has a public profile; Carol has a user document
// without a display name and no profile. Alice's audit logs hold two days
// (the first with one change) and three documents for the query cases.
void seedLibrary(StoreHarness& h);

Query tracksOf(const char* playlist, const char* uid);
Query setsOf(const char* uid);
Query collection(const char* path);

} // namespace tc::testing::library
