/*
 * Sorts offered files into accepted ones and refused names by the extension in their name; file
 * contents are not read. Picked files and dropped URLs take separate paths, because a drop can
 * also hold folders and addresses that are not local, but both rest on hasAllowedExtension.
 * CheckedFilePicker wraps another picker and applies the same sorting to its answer.
 */
#include "audio_file_filter.h"

#include <QDir>
#include <QFileInfo>

namespace tc::ui {

bool hasAllowedExtension(const QString& fileName, const QStringList& extensions) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    // Entries in the list carry no dot: "take.old.mp3" is looked up as "mp3". A name ending in a
    // dot is looked up as an empty string.
    return extensions.contains(fileName.mid(dot + 1), Qt::CaseInsensitive);
}

SortedFiles sortPickedFiles(const std::vector<PickedFile>& picked, const QStringList& extensions) {
    SortedFiles sorted;
    for (const PickedFile& file : picked) {
        // The name falls back to the last part of the path; an accepted entry is still passed on
        // unchanged, with its name left empty.
        const QString name = file.name.isEmpty() ? QFileInfo(file.path).fileName() : file.name;
        if (hasAllowedExtension(name, extensions))
            sorted.accepted.push_back(file);
        else
            sorted.refused << name;
    }
    return sorted;
}

SortedFiles sortDroppedUrls(const QList<QUrl>& urls, const QStringList& extensions) {
    SortedFiles sorted;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) {
            sorted.refused << url.fileName();
            continue;
        }
        const QFileInfo info(url.toLocalFile());
        if (!info.isDir()) {
            if (hasAllowedExtension(info.fileName(), extensions))
                sorted.accepted.push_back({info.filePath(), info.fileName()});
            else
                sorted.refused << info.fileName();
            continue;
        }
        // Lists one level, hidden files included, sorted by name. A folder without a matching file
        // adds nothing to either list.
        const QFileInfoList inside =
            QDir(info.filePath())
                .entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& file : inside) {
            if (hasAllowedExtension(file.fileName(), extensions))
                sorted.accepted.push_back({file.filePath(), file.fileName()});
        }
    }
    return sorted;
}

QString refusedFilesMessage(const QStringList& names) {
    return QStringLiteral("Not audio files: ") + names.join(QStringLiteral(", "));
}

CheckedFilePicker::CheckedFilePicker(std::shared_ptr<FilePicker> inner,
                                     std::function<void(const QStringList&)> onRefused)
    : m_inner(std::move(inner)),
      m_onRefused(std::move(onRefused)) {}

void CheckedFilePicker::pickFiles(const QStringList& allowedExtensions,
                                  QObject* context,
                                  Callback callback) {
    // The lambda holds copies of the extensions and of the refusal handler, so the answer does not
    // depend on this wrapper still existing.
    m_inner->pickFiles(allowedExtensions,
                       context,
                       [allowedExtensions, onRefused = m_onRefused, callback = std::move(callback)](
                           std::optional<std::vector<PickedFile>> picked) {
                           // Cancelling stays distinct from an empty list, which means that files
                           // were picked but none was accepted.
                           if (!picked) {
                               callback(std::nullopt);
                               return;
                           }
                           SortedFiles sorted = sortPickedFiles(*picked, allowedExtensions);
                           // Refusals are reported before the accepted files are handed over, and
                           // an empty handler is skipped.
                           if (!sorted.refused.isEmpty() && onRefused)
                               onRefused(sorted.refused);
                           callback(std::move(sorted.accepted));
                       });
}

} // namespace tc::ui
