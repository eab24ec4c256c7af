#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tc {

// The file that keeps the session token of the signed-in user on this
// machine, so that the app starts signed in until the user signs out. It holds
// the token alone (base64url, one line) and is readable by its owner only
// (mode 0600); the account database keeps only the token's hash.
class SessionFile {
public:
    explicit SessionFile(QString path) : m_path(std::move(path)) {}

    const QString& path() const { return m_path; }

    // The stored token, or none when there is no file or it holds no token.
    std::optional<QByteArray> read() const;

    // Replaces the file with one holding token; false when it cannot be written.
    bool write(const QByteArray& token) const;

    // Deletes the file; true when it no longer exists.
    bool remove() const;

private:
    QString m_path;
};

} // namespace tc
