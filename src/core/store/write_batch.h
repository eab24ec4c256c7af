#pragma once

#include "core/values/document_reference.h"
#include "core/values/value.h"

#include <utility>
#include <vector>

namespace tc {

// Writes that commit together, atomically: all of them or none.
//
// Data may hold the write-only values: Value::serverTimestamp() (the commit's
// server time, one time for the whole commit) and Value::arrayUnion(...)
// (append the elements the list lacks). In-memory extras (colours, enum
// values) must have been converted with mapToFirestore before.
class WriteBatch {
public:
    struct Write {
        enum class Kind {
            Set,    // create the document, or replace it whole
            Update, // change only the given keys; a key with "." names a field
                    // inside a map; the document must exist (else not-found)
        };
        Kind kind = Kind::Set;
        DocumentReference reference;
        ValueMap data;
    };

    void set(const DocumentReference& reference, ValueMap data) {
        m_writes.push_back({Write::Kind::Set, reference, std::move(data)});
    }
    void update(const DocumentReference& reference, ValueMap data) {
        m_writes.push_back({Write::Kind::Update, reference, std::move(data)});
    }

    const std::vector<Write>& writes() const { return m_writes; }
    // Moves the writes out (for a backend that consumes the batch).
    std::vector<Write> takeWrites() { return std::exchange(m_writes, {}); }
    bool isEmpty() const { return m_writes.empty(); }
    size_t size() const { return m_writes.size(); }

private:
    std::vector<Write> m_writes;
};

} // namespace tc
