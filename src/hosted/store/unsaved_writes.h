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
// how many more. Names come from the writes, else from the documents as last
// read (known, by path); what someone typed is shortened to one line of at
// most 40 characters. Shown as plain text.
QString describeWrites(const std::vector<WriteBatch::Write>& writes,
                       const std::map<QString, ValueMap>& known);

// The snack bar's text for a batch that was not saved:
// "Not saved: <what> (<the failure's message>)".
QString unsavedMessage(const std::vector<WriteBatch::Write>& writes,
                       const std::map<QString, ValueMap>& known,
                       const Error& failure);

} // namespace tc::hosted
