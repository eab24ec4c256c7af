/*
 * Keeps encoded peak summaries on disk under names derived from the audio's content hash. A caller
 * obtains the key from keyOfFile, tries load, and after a miss passes a fresh summary to store.
 * Both check the key's form before building a path from it. No summary is held in memory, so each
 * load reads and decodes the file again.
 */
#include "waveform_cache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

namespace tc {

namespace {

// Matches the lowercase hex that keyOfFile produces. Such a key contains no separators or dots, so
// the path built from it stays inside the folder.
bool isKey(const QString& key) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(key).hasMatch();
}

} // namespace

WaveformCache::WaveformCache(QString folder) : m_folder(std::move(folder)) {}

Result<QString> WaveformCache::keyOfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{ErrorCode::NotFound,
                     QStringLiteral("Cannot read \"%1\": %2").arg(path, file.errorString())};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Hashes from the open device, so a long audio file need not be held in memory whole.
    if (!hash.addData(&file))
        return Error{ErrorCode::DataLoss,
                     QStringLiteral("Cannot read \"%1\": %2").arg(path, file.errorString())};
    return QString::fromLatin1(hash.result().toHex());
}

QString WaveformCache::pathOf(const QString& key) const {
    return QDir(m_folder).filePath(key + QStringLiteral(".peaks"));
}

std::optional<PeakSummary> WaveformCache::load(const QString& key) const {
    if (!isKey(key))
        return std::nullopt;
    QFile file(pathOf(key));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    auto summary = PeakSummary::decode(file.readAll());
    if (!summary) {
        // Closed first because some platforms refuse to remove an open file. Removing it lets the
        // next store start afresh.
        file.close();
        QFile::remove(pathOf(key));
        return std::nullopt;
    }
    return std::move(summary).value();
}

Status WaveformCache::store(const QString& key, const PeakSummary& summary) const {
    if (!isKey(key))
        return Error{ErrorCode::InvalidArgument, QStringLiteral("Not a content key: ") + key};
    QDir dir(m_folder);
    if (!dir.exists()) {
        if (!QDir().mkpath(m_folder))
            return Error{ErrorCode::Internal,
                         QStringLiteral("Cannot create the folder ") + m_folder};
    }
    // Applied on each store, so a folder that already existed is narrowed too. The owner's execute
    // bit is needed to reach the files inside.
    QFile::setPermissions(m_folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Writes go to a temporary file that replaces the target only in commit(); an early return
    // leaves the previous summary in place.
    QSaveFile file(pathOf(key));
    if (!file.open(QIODevice::WriteOnly))
        return Error{
            ErrorCode::Internal,
            QStringLiteral("Cannot write \"%1\": %2").arg(pathOf(key), file.errorString())};
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = summary.encode();
    if (file.write(bytes) != bytes.size() || !file.commit())
        return Error{
            ErrorCode::Internal,
            QStringLiteral("Cannot write \"%1\": %2").arg(pathOf(key), file.errorString())};
    return Done{};
}

} // namespace tc
