#pragma once

#include <QCoreApplication>
#include <QSaveFile>
#include <QString>

#include <cstdio>

namespace tc::testing {

// The value after `option` on the command line ("--port-file F"), or empty.
inline QString optionValue(const QStringList& arguments, const QString& option) {
    const qsizetype at = arguments.indexOf(option);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

// Writes the port a stand-in listens on to `file` (replaced atomically, so a
// reader never sees half of it) and to stdout.
inline bool announcePort(const QString& file, quint16 port) {
    std::printf("listening on 127.0.0.1:%u\n", port);
    std::fflush(stdout);
    if (file.isEmpty())
        return true;
    QSaveFile out(file);
    return out.open(QIODevice::WriteOnly) && out.write(QByteArray::number(port) + '\n') > 0 &&
           out.commit();
}

} // namespace tc::testing
