#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tc::ui {

// Where the waveform may read audio from. A track's URL and local path are
// written by whoever may write the track, so nothing is fetched or read
// unless it lies here:
// - remote (http, https) sources under one of `remoteBases` (same scheme,
//   host and port, and the path inside the base's path): the storage's
//   objects, the bucket's download prefix, the file proxy;
// - local files inside one of `localFolders` (the embedded object store's
//   folder), after resolving links, or a file `localFiles` lists (files
//   this user uploaded from this machine).
// A download stops past `maxDownloadBytes` (the storage's largest file).
// Nothing is allowed until the app sets the sources.
struct WaveformSources {
    static constexpr qint64 kDefaultMaxDownloadBytes = qint64{2} << 30;

    QList<QUrl> remoteBases;
    QStringList localFolders;
    QStringList localFiles;
    qint64 maxDownloadBytes = kDefaultMaxDownloadBytes;

    // Why `source` (a URL or a local path) may not be analysed; none when it
    // may. The reason names no more than the host (a URL may carry a
    // download token).
    std::optional<QString> refusal(const QString& source) const;
    bool allowsRemote(const QUrl& url) const;
};

// The files this machine uploaded, per user: a download URL (kept as its
// SHA-256: the URL carries a download token) and the local path it was
// uploaded from. Kept in one small file (0600), the newest 5,000.
class LocalUploads {
public:
    explicit LocalUploads(QString file = {});

    void remember(const QString& uid, const QString& downloadUrl, const QString& localPath);
    // The local path `uid` uploaded `downloadUrl` from on this machine.
    std::optional<QString> localPathOf(const QString& uid, const QString& downloadUrl) const;
    // Every local path `uid` uploaded from.
    QStringList localPaths(const QString& uid) const;

private:
    void save() const;

    struct Entry {
        QString uid;
        QString url; // SHA-256 of the download URL, hex
        QString path;
    };
    QString m_file;
    QList<Entry> m_entries; // oldest first
};

} // namespace tc::ui
