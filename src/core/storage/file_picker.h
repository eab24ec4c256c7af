#pragma once

#include "core/schema/structs/selected_file_struct.h"
#include "core/values/timestamp.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace tc {

// One file chosen in the file picker.
struct PickedFile {
    // The local path as the picker gives it: a plain path ("/home/me/Take%201.wav"
    // is a file whose name contains "%20"), never percent-decoded.
    QString path;
    // The file's name ("Take%201.wav"); when empty, the last segment of path.
    QString name;

    friend bool operator==(const PickedFile&, const PickedFile&) = default;
};

// The platform's file picker.
//
// The app's implementation (in the UI layer) shows the Qt file dialog:
// - file mode "existing files", so several files can be chosen at once;
// - one name filter listing the allowed extensions in lower and upper case
//   ("Audio files (*.mp3 *.MP3 *.wav *.WAV *.aac *.AAC)"), so only those
//   files are offered;
// - it reads no file contents;
// - it answers with QUrl::toLocalFile() of each chosen URL (a plain local
//   path, not a URL text) and QFileInfo::fileName() as the name, in the
//   dialog's order; it answers none when the dialog is cancelled;
// - it is non-blocking: the callback runs after the dialog closes, on the
//   context's thread, and not if the context has been destroyed.
// Tests use ScriptedFilePicker (tests/support).
class FilePicker {
public:
    using Callback = std::function<void(std::optional<std::vector<PickedFile>>)>;

    FilePicker() = default;
    FilePicker(const FilePicker&) = delete;
    FilePicker& operator=(const FilePicker&) = delete;
    virtual ~FilePicker() = default;

    // Lets the user pick files whose extension is one of allowedExtensions
    // (without the dot: "mp3"). Delivers the files in picker order, or none
    // when the picker was cancelled.
    virtual void
    pickFiles(const QStringList& allowedExtensions, QObject* context, Callback callback) = 0;
};

// The picker-side pair from which a SelectedFileStruct is made.
struct SelectedFile {
    // Where the file will be written in the object storage.
    QString storagePath;
    // The picker's local path, as it was returned.
    QString filePath;

    friend bool operator==(const SelectedFile&, const SelectedFile&) = default;
};

// The clock used for storage paths and upload times; the current time when
// empty.
using UploadClock = std::function<Timestamp()>;

// The selection for picked files: one SelectedFile per file, in order, with
// storagePath = getStoragePath(name, position, uid, a fresh clock reading per
// file) and filePath = the picked path. Files of one selection never share a
// storage path, even when the clock gives them the same reading (their
// positions differ).
std::vector<SelectedFile> selectedFilesFromPicked(const std::vector<PickedFile>& picked,
                                                  const QString& uid,
                                                  const UploadClock& clock = {});

// Opens the picker for the allowed extensions; delivers none when it was
// cancelled or returned no file, otherwise selectedFilesFromPicked of its
// answer. `uid` is the signed-in user's id (the storage path's folder).
void selectFiles(FilePicker& picker,
                 const QStringList& allowedExtensions,
                 const QString& uid,
                 QObject* context,
                 std::function<void(std::optional<std::vector<SelectedFile>>)> callback,
                 UploadClock clock = {});

// selectFiles, with one SelectedFileStruct per SelectedFile (storagePath and
// filePath copied, bytes unset); none when selectFiles gives none.
void selectFilesWithAllowedExtensions(
    FilePicker& picker,
    const QStringList& allowedExtensions,
    const QString& uid,
    QObject* context,
    std::function<void(std::optional<QList<SelectedFileStruct>>)> callback,
    UploadClock clock = {});

} // namespace tc
