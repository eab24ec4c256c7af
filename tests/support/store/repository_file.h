#pragma once

#include <QString>

namespace tc::testing {

// The absolute path of a file of the source tree (relative: e.g.
// "deploy/firestore.rules"), found from this source file's compiled-in path
// or, when that is relative (as with a compiler cache that rewrites paths),
// by walking up from the test executable's folder. Empty when not found.
QString repositoryFile(const QString& relative);

} // namespace tc::testing
