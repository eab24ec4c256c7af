#pragma once

#include "core/schema/structs/base_struct.h"
#include "core/schema/structs/firestore_util_data.h"

#include <utility>

namespace tc {

// A structure that is stored inside documents: it carries the write options
// of FirestoreUtilData. The options take no part in equality or hashing.
class LKFirebaseStruct : public BaseStruct {
public:
    const FirestoreUtilData& firestoreUtilData() const { return m_firestoreUtilData; }
    void setFirestoreUtilData(FirestoreUtilData data) { m_firestoreUtilData = std::move(data); }

protected:
    explicit LKFirebaseStruct(FirestoreUtilData data = {}) : m_firestoreUtilData(std::move(data)) {}

private:
    FirestoreUtilData m_firestoreUtilData;
};

} // namespace tc
