/*
 * Ties the nothingSelected signal of the shared upload model to a snack bar, with the text in the
 * theme's primary colour; connected once in the constructor, it needs no further calls.
 */
#include "upload_tracks_inline_model.h"

#include "snackbar/snack_bar_controller.h"
#include "theme/loomkit_theme.h"

#include <QColor>

namespace tc::ui {

UploadTracksInlineModel::UploadTracksInlineModel(QObject* parent) : UploadViewModel(parent) {
    connect(this, &UploadViewModel::nothingSelected, this, [] {
        SnackBarController::instance().show(
            QStringLiteral("Audio Files not selected"),
            QVariant::fromValue(QColor::fromRgba(kNothingSelectedColor)),
            kNothingSelectedMs,
            true,
            QVariant::fromValue(LoomkitTheme::instance().primaryText()));
    });
}

} // namespace tc::ui
