#pragma once

#include "core/storage/file_picker.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace tc::ui {

// Files offered to an upload view (picked or dropped), sorted into those it
// takes and the names of those it refuses.
struct SortedFiles {
    std::vector<PickedFile> accepted;
    // File names, in the order they were offered.
    QStringList refused;
};

// Whether the name's extension (after its last ".") is one of `extensions`,
// ignoring letter case ("Take.MP3" is an mp3). A name without "." has none.
bool hasAllowedExtension(const QString& fileName, const QStringList& extensions);

// Picked files by their extension (the picker's filter can be bypassed by
// typing a name).
SortedFiles sortPickedFiles(const std::vector<PickedFile>& picked, const QStringList& extensions);

// Files dropped from the file manager: a local file by its extension; a
// folder gives the files directly inside it that have an allowed extension
// (by name; its sub-folders and other files are passed over, not refused); a
// URL that is not a local file is refused by its last segment.
SortedFiles sortDroppedUrls(const QList<QUrl>& urls, const QStringList& extensions);

// "Not audio files: notes.txt, cover.jpg"
QString refusedFilesMessage(const QStringList& names);

// A file picker that passes on only the picked files with an allowed
// extension and reports the names of the others to `onRefused` (once per
// pick, only when there are some). A pick of refused files alone answers an
// empty list; a cancelled pick answers none.
class CheckedFilePicker final : public FilePicker {
public:
    CheckedFilePicker(std::shared_ptr<FilePicker> inner,
                      std::function<void(const QStringList& refused)> onRefused);

    void
    pickFiles(const QStringList& allowedExtensions, QObject* context, Callback callback) override;

private:
    std::shared_ptr<FilePicker> m_inner;
    std::function<void(const QStringList&)> m_onRefused;
};

} // namespace tc::ui
