#pragma once

#include "upload_view_model.h"

#include <QtQml/qqmlregistration.h>

namespace tc::ui {

// The "Upload Tracks" dialog's model. The dialog's keyboard focus node is the
// view's own focus scope; the model holds the upload state and the counter.
class UploadTracksModel : public UploadViewModel {
    Q_OBJECT
    QML_ELEMENT
    // "Uploaded 2 of 3", with ", 1 failed" when uploads failed and
    // " · 1 cannot be played" when uploaded files cannot be played (they
    // count among the uploaded ones): "Uploaded 3 of 4, 1 failed · 1 cannot
    // be played".
    Q_PROPERTY(QString counterText READ counterText NOTIFY changed)

public:
    using UploadViewModel::UploadViewModel;

    static QString counterText(int uploaded, int total, int failed, int unplayable = 0);
    QString counterText() const {
        return counterText(
            uploadedFilesCount(), filesToUploadCount(), failedFilesCount(), unplayableFilesCount());
    }
};

} // namespace tc::ui
