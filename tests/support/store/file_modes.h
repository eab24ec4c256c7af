#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace tc::testing {

// The permission bits of a file or folder; -1 when it does not exist.
inline int modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return -1;
    }
    return static_cast<int>(info.st_mode & 07777);
}

inline void setMode(const QString& path, int mode) {
    ::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode));
}

// Sets the process's umask for the scope, as a user's shell would.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : m_previous(::umask(mask)) {}
    ~UmaskScope() { ::umask(m_previous); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t m_previous;
};

} // namespace tc::testing
