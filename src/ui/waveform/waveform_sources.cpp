/*
 * Decides whether an audio source may be read, and keeps the list of local files each user
 * uploaded. refusal() sends a web address to allowsRemote(), which compares it with each base, and
 * resolves anything local to its canonical path before looking for it in the allowed folders and
 * files. LocalUploads reads its JSON list once, when constructed, and each accepted remember()
 * writes the whole list out again. Storing and looking up both hash the URL with keyOf(), so they
 * match without the URL being kept.
 */
#include "waveform_sources.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace tc::ui {

namespace {

constexpr qsizetype kMaxUploads = 5000;
// 8 MiB; a larger file is not loaded and the list starts empty.
constexpr qint64 kMaxFileBytes = 8 << 20;

// Fills in the scheme's default, so https with no port equals https with :443.
int effectivePort(const QUrl& url) {
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

// The canonical form of a path, "" when it does not exist.
QString canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

// A download URL carries its token: only its hash is kept.
QString keyOf(const QString& downloadUrl) {
    return QString::fromLatin1(
        QCryptographicHash::hash(downloadUrl.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// `path` must be canonical already. The slash added to the root keeps /data/a from matching
// /data/ab/x.wav, and a folder that does not exist contains nothing.
bool isInside(const QString& path, const QString& folder) {
    const QString root = canonical(folder);
    if (root.isEmpty())
        return false;
    return path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

} // namespace

bool WaveformSources::allowsRemote(const QUrl& url) const {
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
        !url.userInfo().isEmpty() || url.host().isEmpty())
        return false;
    // "a/b/../../c" must not climb out of the base.
    const QString path = url.adjusted(QUrl::NormalizePathSegments).path();
    // path() decodes percent escapes, so a slash written as %2F can bring out a ".." segment that
    // the normalizing did not see.
    if (path.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return false;
    for (const QUrl& base : remoteBases) {
        if (base.scheme() != url.scheme() ||
            base.host().compare(url.host(), Qt::CaseInsensitive) != 0 ||
            effectivePort(base) != effectivePort(url))
            continue;
        // With its closing slash, a base path /audio admits /audio/x but not /audio-old/x; a base
        // without a path admits the whole host.
        QString prefix = base.path();
        if (!prefix.endsWith(QLatin1Char('/')))
            prefix += QLatin1Char('/');
        if (path.startsWith(prefix))
            return true;
    }
    return false;
}

std::optional<QString> WaveformSources::refusal(const QString& source) const {
    const QUrl url(source);
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
        if (allowsRemote(url))
            return std::nullopt;
        return QStringLiteral("%1 is not the storage's or the file proxy's address")
            .arg(url.host().left(100));
    }
    // A scheme of one letter is taken for a Windows drive, as in C:/a.wav, and goes on as a local
    // path.
    if (!url.scheme().isEmpty() && !url.isLocalFile() && url.scheme().size() > 1)
        return QStringLiteral("a %1: address is not read").arg(url.scheme().left(20));
    // Links are resolved first, so a link inside an allowed folder is judged by where it points.
    const QString path = canonical(url.isLocalFile() ? url.toLocalFile() : source);
    if (path.isEmpty())
        return QStringLiteral("the file does not exist");
    for (const QString& folder : localFolders) {
        if (isInside(path, folder))
            return std::nullopt;
    }
    // Listed files are resolved too; one that is gone gives "", which cannot equal the non-empty
    // path.
    for (const QString& file : localFiles) {
        if (canonical(file) == path)
            return std::nullopt;
    }
    return QStringLiteral("the file is not one the app keeps or this user uploaded here");
}

LocalUploads::LocalUploads(QString file) : m_file(std::move(file)) {
    QFile in(m_file);
    if (m_file.isEmpty() || !in.open(QIODevice::ReadOnly) || in.size() > kMaxFileBytes)
        return;
    // Text that is not a JSON array gives an empty array, so a damaged file reads as an empty
    // list. Entries that lack a field are skipped.
    for (const QJsonValue& value : QJsonDocument::fromJson(in.readAll()).array()) {
        const QJsonObject o = value.toObject();
        Entry entry{o.value(QLatin1String("uid")).toString(),
                    o.value(QLatin1String("url_sha256")).toString(),
                    o.value(QLatin1String("path")).toString()};
        if (!entry.uid.isEmpty() && !entry.url.isEmpty() && !entry.path.isEmpty())
            m_entries.append(entry);
    }
}

void LocalUploads::remember(const QString& uid,
                            const QString& downloadUrl,
                            const QString& localPath) {
    if (uid.isEmpty() || downloadUrl.isEmpty() || localPath.isEmpty())
        return;
    const QString key = keyOf(downloadUrl);
    // Removing the old entry and appending the new one keeps one per user and URL, and makes a
    // repeated upload the newest, the last to be trimmed.
    m_entries.removeIf([&](const Entry& e) { return e.uid == uid && e.url == key; });
    m_entries.append(Entry{uid, key, localPath});
    while (m_entries.size() > kMaxUploads)
        m_entries.removeFirst();
    save();
}

std::optional<QString> LocalUploads::localPathOf(const QString& uid,
                                                 const QString& downloadUrl) const {
    const QString key = keyOf(downloadUrl);
    for (const Entry& e : m_entries) {
        if (e.uid == uid && e.url == key)
            return e.path;
    }
    return std::nullopt;
}

// A path appears once for each URL it was uploaded to, so it can repeat.
QStringList LocalUploads::localPaths(const QString& uid) const {
    QStringList paths;
    for (const Entry& e : m_entries) {
        if (e.uid == uid)
            paths.append(e.path);
    }
    return paths;
}

void LocalUploads::save() const {
    if (m_file.isEmpty())
        return;
    QJsonArray entries;
    for (const Entry& e : m_entries)
        entries.append(QJsonObject{{QStringLiteral("uid"), e.uid},
                                   {QStringLiteral("url_sha256"), e.url},
                                   {QStringLiteral("path"), e.path}});
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    // QSaveFile writes to a temporary file and replaces the real one on commit(). If a step fails,
    // commit() is not reached and the earlier list stays. The permissions are narrowed before any
    // content is written.
    QSaveFile out(m_file);
    if (out.open(QIODevice::WriteOnly) &&
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
        out.write(QJsonDocument(entries).toJson(QJsonDocument::Compact)) >= 0)
        out.commit();
}

} // namespace tc::ui
