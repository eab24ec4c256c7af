/*
 * Joins the build's version and build number with a plus sign, which stays even if either is
 * empty.
 */
#include "core/app/app_version.h"

#include "core/app/build_info.h"

namespace tc {

QString formatAppVersion(const QString& version, const QString& buildNumber) {
    return version + QLatin1Char('+') + buildNumber;
}

QString getAppVersion() {
    return formatAppVersion(QString::fromUtf8(build::kVersion),
                            QString::fromUtf8(build::kBuildNumber));
}

} // namespace tc
