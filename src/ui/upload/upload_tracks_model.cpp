/*
 * Builds the counter line from plain numbers, so 3, 5 and 0 give "Uploaded 3 of 5".
 */
#include "upload_tracks_model.h"

namespace tc::ui {

QString UploadTracksModel::counterText(int uploaded, int total, int failed) {
    QString text = QStringLiteral("Uploaded %1 of %2").arg(uploaded).arg(total);
    if (failed > 0)
        text += QStringLiteral(", %1 failed").arg(failed);
    return text;
}

} // namespace tc::ui
