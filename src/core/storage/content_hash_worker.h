#pragma once

#include "core/schema/structs/selected_file_struct.h"
#include "core/storage/audio_content_hash.h"
#include "core/values/error.h"

#include <QObject>
#include <QString>

#include <functional>

namespace tc {

// Hashes the audio content of a selected file (audioContentHashOfFile of
// its local path, or audioContentHashOfBytes of the bytes it carries, with
// the extension of its storage path) on a worker thread, never on the
// calling thread: one of two workers shared by the whole process, so a
// batch of many files hashes two at a time and leaves the other cores to
// the uploads. The answer is delivered on `context`'s thread, later, and
// not at all once `context` has been destroyed; destroying it also stops a
// hash that is still reading (at its next chunk).
//
// `options` are those of audioContentHash (its isCancelled is combined with
// the context's destruction).
void hashAudioContentInBackground(const SelectedFileStruct& file,
                                  QObject* context,
                                  std::function<void(Result<QString>)> answer,
                                  ContentHashOptions options = {});

// The thread the last hash ran on (for tests that the hashing stays off
// the calling thread); null before the first.
const QThread* lastContentHashThread();

} // namespace tc
