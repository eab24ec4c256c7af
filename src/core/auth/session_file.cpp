#include "core/auth/session_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tc {

namespace {

// Far above any token (the hosted service's refresh tokens run to a few
// hundred characters, and may grow); a longer file is not a session file.
constexpr qint64 maxFileSize = 64 * 1024;
constexpr auto base64Options = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

} // namespace

std::optional<QByteArray> SessionFile::read() const {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (file.size() > maxFileSize)
        return std::nullopt; // never a token cut short
    QByteArray text = file.read(maxFileSize).trimmed();
    auto decoded = QByteArray::fromBase64Encoding(
        text, base64Options | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return decoded.decoded;
}

bool SessionFile::write(const QByteArray& token) const {
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        return false;
    // QSaveFile writes a temporary file and renames it over the old one, so a
    // crash never leaves half a token behind. The temporary file is created
    // with owner-only permissions before the token is written into it.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    const QByteArray line = token.toBase64(base64Options) + '\n';
    if (file.write(line) != line.size())
        return false;
    return file.commit();
}

bool SessionFile::remove() const {
    return QFile::remove(m_path) || !QFileInfo::exists(m_path);
}

} // namespace tc
