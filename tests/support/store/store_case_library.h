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

// A set, playlist or track document as its owner creates it.
ValueMap shared(const char* owner,
                std::initializer_list<const char*> readers,
                std::initializer_list<const char*> writers,
                ValueMap extra = {});

inline QString codeOf(const Status& status) {
    return status ? q("ok") : errorCodeName(status.error().code);
}

template <typename T> QString codeOf(const Result<T>& result) {
    return result ? q("ok") : errorCodeName(result.error().code);
}

// Commits the library, each user's documents as that user, and signs out.
// Alice owns most of it; Bob has a private set and track, a set Alice may
// read, a playlist Alice may also write, and a track in Alice's playlist that
// only he may read. Carol has a user document without a display name. Alice's
// audit logs hold two days and three documents for the query cases.
void seedLibrary(StoreHarness& h);

Query tracksOf(const char* playlist, const char* uid);
Query setsOf(const char* uid);
Query collection(const char* path);

} // namespace tc::testing::library
