/*
 * Turns a user's file pick into storage paths paired with local file paths. Both selection
 * functions go through one asynchronous pick: the inner one builds the pairs, and the outer one
 * only converts them to the struct form, so what counts as no selection is decided in one place.
 */
#include "core/storage/file_picker.h"

#include "core/util/upload/file_names.h"
#include "core/util/upload/storage_path.h"

namespace tc {

std::vector<SelectedFile> selectedFilesFromPicked(const std::vector<PickedFile>& picked,
                                                  const QString& uid,
                                                  const UploadClock& clock) {
    std::vector<SelectedFile> out;
    out.reserve(picked.size());
    int position = 0;
    for (const PickedFile& file : picked) {
        // The picker's own name wins; the path's file name is used only when that name is empty.
        const QString name = file.name.isEmpty() ? getFileNameFromFilePath(file.path) : file.name;
        // Read once per file. Two files stamped with the same microsecond still pass different
        // positions, such as 0 and 1.
        const Timestamp now = clock ? clock() : Timestamp::now();
        out.push_back({getStoragePath(name, position, uid, now.microseconds()), file.path});
        ++position;
    }
    return out;
}

void selectFiles(FilePicker& picker,
                 const QStringList& allowedExtensions,
                 const QString& uid,
                 QObject* context,
                 std::function<void(std::optional<std::vector<SelectedFile>>)> callback,
                 UploadClock clock) {
    // The lambda owns the uid, callback and clock, so the pick may finish after this function has
    // returned.
    picker.pickFiles(allowedExtensions,
                     context,
                     [uid, callback = std::move(callback), clock = std::move(clock)](
                         std::optional<std::vector<PickedFile>> picked) {
                         // An empty pick counts as none, so a list handed to the callback holds at
                         // least one file.
                         if (!picked || picked->empty()) {
                             callback(std::nullopt);
                             return;
                         }
                         callback(selectedFilesFromPicked(*picked, uid, clock));
                     });
}

void selectFilesWithAllowedExtensions(
    FilePicker& picker,
    const QStringList& allowedExtensions,
    const QString& uid,
    QObject* context,
    std::function<void(std::optional<QList<SelectedFileStruct>>)> callback,
    UploadClock clock) {
    selectFiles(
        picker,
        allowedExtensions,
        uid,
        context,
        [callback = std::move(callback)](std::optional<std::vector<SelectedFile>> files) {
            // No selection is passed on as none, not as an empty list.
            if (!files) {
                callback(std::nullopt);
                return;
            }
            QList<SelectedFileStruct> out;
            out.reserve(static_cast<qsizetype>(files->size()));
            for (const SelectedFile& file : *files) {
                out.append(SelectedFileStruct(
                    SelectedFileStruct::Fields{file.storagePath, file.filePath, std::nullopt}));
            }
            callback(std::move(out));
        },
        std::move(clock));
}

} // namespace tc
