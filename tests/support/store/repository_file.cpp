/*
 * Tries two starting points in turn and returns the first candidate that exists on disk, with its
 * ../ parts resolved; an empty string is the only sign of failure.
 */
#include "support/store/repository_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tc::testing {

QString repositoryFile(const QString& relative) {
    // This file is <root>/tests/support/store/repository_file.cpp.
    const QFileInfo self(QString::fromUtf8(__FILE__));
    if (self.isAbsolute()) {
        const QString candidate = self.dir().filePath(QStringLiteral("../../../") + relative);
        if (QFileInfo::exists(candidate)) {
            return QDir::cleanPath(candidate);
        }
    }
    QDir dir(QCoreApplication::applicationDirPath());
    // The executable's own folder is checked before the first step up, and cdUp() returning false
    // at the root ends the search.
    do {
        if (QFileInfo::exists(dir.filePath(relative))) {
            return QDir::cleanPath(dir.filePath(relative));
        }
    } while (dir.cdUp());
    return {};
}

} // namespace tc::testing
