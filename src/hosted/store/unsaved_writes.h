#pragma once

#include "core/store/write_batch.h"
#include "core/values/error.h"
#include "core/values/value.h"

#include <QString>

#include <map>
#include <vector>

namespace tc::hosted {

// The documents a batch writes, named as the user knows them: `set
// "Rehearsals"`, `track "Take 1"`, `the note "Chorus too loud"`, `your
// profile`; several of one kind as `3 tracks`, mixed kinds as the first and
// how many more. A document is named as last read (known, by path: a lost
// rename leaves the old name showing), else as the write names it (a new
// one); a note by the text that was lost. What someone typed is shortened to
// one line of at most 40 characters. Shown as plain text.
QString describeWrites(const std::vector<WriteBatch::Write>& writes,
                       const std::map<QString, ValueMap>& known);

// The names of the documents the store has read lately (their name fields
// only), so that a write that fails while the database is out of reach can
// still be named. Keeps at most kMaxDocuments; then it starts again.
class DocumentNames {
public:
    static constexpr std::size_t kMaxDocuments = 20'000;

    void remember(const DocumentReference& reference, const ValueMap& data);
    // Adds to known the names remembered for the written documents it lacks.
    void addNames(std::map<QString, ValueMap>& known,
                  const std::vector<WriteBatch::Write>& writes) const;

private:
    std::map<QString, ValueMap> m_names;
};

// The snack bar's text for a batch that was not saved:
// "Not saved: <what> (<the failure's message>)".
QString unsavedMessage(const std::vector<WriteBatch::Write>& writes,
                       const std::map<QString, ValueMap>& known,
                       const Error& failure);

} // namespace tc::hosted
