#pragma once

#include "upload_view_model.h"

#include <QColor>
#include <QtQml/qqmlregistration.h>

namespace tc::ui {

// The inline uploader's model: the shared upload state, and the snack bar
// "Audio Files not selected" (4 s, on 0xFFE74852) when the picker gives
// nothing.
class UploadTracksInlineModel : public UploadViewModel {
    Q_OBJECT
    QML_ELEMENT

public:
    static constexpr int kNothingSelectedMs = 4000;
    static constexpr QRgb kNothingSelectedColor = 0xFFE74852;

    explicit UploadTracksInlineModel(QObject* parent = nullptr);
};

} // namespace tc::ui
