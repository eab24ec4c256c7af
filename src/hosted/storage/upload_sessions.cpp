/*
 * Keeps the list of unfinished upload sessions in memory and mirrors it to a JSON file. The
 * constructor loads the file and leaves out entries that fail its checks; keep and forget write
 * the list back, while take and release change only the set of sessions in use, which is not
 * saved. The session's encoded URL is the key for all of this. An upload starts with take, or with
 * keep for a new session, and ends with release or forget. There is no lock, so calls must not
 * overlap between threads.
 */
#include "hosted/storage/upload_sessions.h"

#include "core/storage/storage_reference.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>

namespace tc::hosted {

Q_DECLARE_LOGGING_CATEGORY(lcHostedUpload)

namespace {

// 4 << 20 is 4,194,304 bytes; a larger file is not read at all and the list starts empty.
constexpr qint64 kMaxFileBytes = 4 << 20;
constexpr qsizetype kMaxSessions = 1000;

int effectivePort(const QUrl& url) {
    return url.port(url.scheme() == QLatin1String("https")  ? 443
                    : url.scheme() == QLatin1String("http") ? 80
                                                            : -1);
}

// "users/u1/uploads/a.mp3" gives "users/u1/uploads". Without a slash the index is -1 and left()
// returns the whole text.
QString folderOf(const QString& objectPath) {
    return objectPath.left(objectPath.lastIndexOf(QLatin1Char('/')));
}

} // namespace

// The order of arguments matters: user info is refused in `a` only, so the URL under test goes
// first and the known base second. Invalid URLs match nothing, not even each other.
bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.isValid() && b.isValid() && !a.host().isEmpty() &&
           a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           effectivePort(a) == effectivePort(b) && a.userInfo().isEmpty();
}

UploadSessionJournal::UploadSessionJournal(QString path,
                                           QUrl objectsBase,
                                           std::function<qint64()> nowMs)
    : m_path(std::move(path)),
      m_base(std::move(objectsBase)),
      m_now(nowMs ? std::move(nowMs) : [] { return QDateTime::currentMSecsSinceEpoch(); }) {
    // Needs the path, the base and the clock, so it runs once all three are set.
    load();
}

void UploadSessionJournal::load() {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return;
    const qint64 now = m_now();
    // Unreadable JSON gives an empty array, and an entry that is no object gives empty fields that
    // the checks below turn away.
    for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array()) {
        const QJsonObject o = value.toObject();
        KeptUploadSession s;
        s.session = QUrl(o.value(QLatin1String("session")).toString(), QUrl::StrictMode);
        s.objectPath = o.value(QLatin1String("object")).toString();
        s.filePath = o.value(QLatin1String("file")).toString();
        // A missing size becomes -1, not 0, so that it is rejected while an empty file's entry is
        // still accepted.
        s.size = static_cast<qint64>(o.value(QLatin1String("size")).toDouble(-1));
        s.modifiedMs = static_cast<qint64>(o.value(QLatin1String("modified_ms")).toDouble());
        s.contentType = o.value(QLatin1String("content_type")).toString();
        // A missing start becomes 0, the epoch, which is far too old today. A start up to six days
        // ahead is accepted, so a clock set back by two days does not cost the sessions. Entries
        // left out here stay in the file until the next save.
        s.startedAtMs = static_cast<qint64>(o.value(QLatin1String("started_ms")).toDouble());
        // What is old, damaged or points anywhere but the storage is dropped.
        if (!sameOrigin(s.session, m_base) || !StorageReference::parse(s.objectPath) ||
            s.filePath.isEmpty() || s.size < 0 || now - s.startedAtMs > kKeptForMs ||
            s.startedAtMs > now + kKeptForMs)
            continue;
        m_sessions.append(s);
    }
}

void UploadSessionJournal::save() const {
    QJsonArray entries;
    for (const KeptUploadSession& s : m_sessions) {
        // JSON numbers are doubles, exact up to 2^53, far above present times in milliseconds
        // (about 1.7 * 10^12).
        entries.append(
            QJsonObject{{QStringLiteral("session"), s.session.toString(QUrl::FullyEncoded)},
                        {QStringLiteral("object"), s.objectPath},
                        {QStringLiteral("file"), s.filePath},
                        {QStringLiteral("size"), static_cast<double>(s.size)},
                        {QStringLiteral("modified_ms"), static_cast<double>(s.modifiedMs)},
                        {QStringLiteral("content_type"), s.contentType},
                        {QStringLiteral("started_ms"), static_cast<double>(s.startedAtMs)}});
    }
    // An empty list creates no file, but it does overwrite an existing one, or forgotten sessions
    // would return at the next start.
    if (entries.isEmpty() && !QFileInfo::exists(m_path))
        return;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // Writes to a temporary file that commit() puts in place, so a failure at any step leaves the
    // old journal. The permissions are narrowed before the session URLs are written.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(QJsonDocument(entries).toJson(QJsonDocument::Compact)) < 0 || !file.commit())
        qCWarning(lcHostedUpload).noquote()
            << "the unfinished uploads cannot be kept in" << m_path << "for the next start";
}

std::optional<KeptUploadSession> UploadSessionJournal::take(const QString& filePath,
                                                            qint64 size,
                                                            qint64 modifiedMs,
                                                            const QString& contentType,
                                                            const QString& objectFolder) {
    for (const KeptUploadSession& s : std::as_const(m_sessions)) {
        const QString key = s.session.toString(QUrl::FullyEncoded);
        // Only the folder of the object is compared, not its name, so the caller must go on with
        // the objectPath returned. Of several matches the earliest in the list that is not in use
        // wins.
        if (s.filePath == filePath && s.size == size && s.modifiedMs == modifiedMs &&
            s.contentType == contentType && folderOf(s.objectPath) == objectFolder &&
            !m_inUse.contains(key)) {
            m_inUse.insert(key);
            return s;
        }
    }
    return std::nullopt;
}

void UploadSessionJournal::keep(const KeptUploadSession& session) {
    // Removes an earlier entry for the same session, so each is listed once and a repeated one
    // moves to the end as the newest.
    forget(session.session);
    m_sessions.append(session);
    // New entries go to the end, so the front is the oldest: the 1001st pushes out the first.
    while (m_sessions.size() > kMaxSessions)
        m_sessions.removeFirst();
    // Must follow forget above, which clears this mark.
    m_inUse.insert(session.session.toString(QUrl::FullyEncoded));
    save();
}

// The entry stays in the list, so take can hand it out again. Nothing is saved because the file
// does not record use.
void UploadSessionJournal::release(const QUrl& session) {
    m_inUse.remove(session.toString(QUrl::FullyEncoded));
}

void UploadSessionJournal::forget(const QUrl& session) {
    const QString key = session.toString(QUrl::FullyEncoded);
    m_inUse.remove(key);
    const qsizetype before = m_sessions.size();
    m_sessions.removeIf([&key](const KeptUploadSession& s) {
        return s.session.toString(QUrl::FullyEncoded) == key;
    });
    // An unknown session changes nothing, so the file is not rewritten for it.
    if (m_sessions.size() != before)
        save();
}

} // namespace tc::hosted
