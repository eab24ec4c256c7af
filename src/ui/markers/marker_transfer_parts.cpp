/*
 * Helpers without state of their own that turn a track's record or a typed name into the file
 * names, audio kinds and texts used by the transfer actions. The record helpers prefer one field
 * and fall back to another, so a track with only a URL or only a local path still gives an answer.
 */
#include "marker_transfer_parts.h"

#include "core/auth/firebase_auth_manager.h"
#include "core/markers/marker_text.h"

#include <QFileInfo>

namespace tc::ui::transfer {

// Trimming comes before the dots are removed, so " .mix" also loses its dot and does not become a
// hidden file. "../a" becomes "_a", and "..." leaves nothing and gives the fallback. The cut at
// 120 leaves room for an extension added later.
QString fileNameFrom(const QString& name, const QString& fallback) {
    QString safe = markers::singleLine(name);
    for (QChar& c : safe) {
        if (QStringLiteral("/\\:*?\"<>|").contains(c))
            c = u'_';
    }
    safe = safe.trimmed();
    while (safe.startsWith(u'.'))
        safe.remove(0, 1);
    return safe.isEmpty() ? fallback : safe.left(120);
}

QString withExtension(const QString& path, const QString& extension) {
    return QFileInfo(path).suffix().isEmpty() ? path + u'.' + extension : path;
}

QString markersText(int count) {
    return count == 1 ? QStringLiteral("1 marker") : QStringLiteral("%1 markers").arg(count);
}

TrackAudio audioOf(const TracksRecord& track) {
    return {track.trackFileUrl(),
            track.sourceFilePath(),
            track.createdBy() ? track.createdBy()->path() : QString()};
}

markers::AudioKind kindOf(const TracksRecord& track) {
    const markers::AudioKind kind = markers::audioKindOf(track.trackFileUrl());
    return kind != markers::AudioKind::Unknown ? kind
                                               : markers::audioKindOf(track.sourceFilePath());
}

QString audioFileName(const TracksRecord& track) {
    // The local path's own file name wins; otherwise one is made from the track's name, without an
    // extension when the kind is unknown.
    if (!track.sourceFilePath().isEmpty())
        return QFileInfo(track.sourceFilePath()).fileName();
    QString extension;
    switch (kindOf(track)) {
    case markers::AudioKind::Wav:
        extension = QStringLiteral(".wav");
        break;
    case markers::AudioKind::Mp3:
        extension = QStringLiteral(".mp3");
        break;
    case markers::AudioKind::Aac:
        extension = QStringLiteral(".aac");
        break;
    case markers::AudioKind::Unknown:
        break;
    }
    return fileNameFrom(track.trackName(), QStringLiteral("Track")) + extension;
}

DocumentStore* currentStore() {
    auto* auth = FirebaseAuthManager::instance();
    return auth ? &auth->store() : nullptr;
}

} // namespace tc::ui::transfer
