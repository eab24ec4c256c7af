/*
 * Builds the counter line from four counts; the failed and unplayable parts are left out while
 * their count is zero.
 */
#include "upload_tracks_model.h"

namespace tc::ui {

QString UploadTracksModel::counterText(int uploaded, int total, int failed, int unplayable) {
    QString text = QStringLiteral("Uploaded %1 of %2").arg(uploaded).arg(total);
    if (failed > 0)
        text += QStringLiteral(", %1 failed").arg(failed);
    if (unplayable > 0)
        text += QStringLiteral(" \u00B7 %1 cannot be played").arg(unplayable);
    return text;
}

} // namespace tc::ui
