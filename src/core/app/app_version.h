#pragma once

#include <QString>

namespace tc {

// The application's version as shown to users: the package version, "+", and
// the build number ("2.0.1" and "7" give "2.0.1+7").
QString formatAppVersion(const QString& version, const QString& buildNumber);

// formatAppVersion of this build's version and build number (set by the build:
// the project version and TUNECRATE_BUILD_NUMBER).
QString getAppVersion();

} // namespace tc
