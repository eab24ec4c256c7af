#pragma once

#include "core/storage/upload_batch.h"
#include "kit/loomkit_model.h"
#include "markers/upload_marker_offers.h"
#include "upload_card_list.h"

#include <QList>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace tc::ui {

class CheckedFilePicker;

// What the dialog's and the inline uploader's models share: one upload batch
// (made when the model is initialised, from the app's UploadServices, and
// released with the model), its cards, and the files the view takes.
//
// Files come from the select button (the picker; picked files with another
// extension are refused) or from a drop (dropUrls). Both feed the same batch
// and counters; refused files are named in one snack bar per pick or drop.
// Every finished upload is checked as the player will play it (the app's
// UploadPlayability unless UploadServices gives another check).
// The uploads of a batch go on when the model is released (the view closed);
// each that completes still runs the app's completion handler.
//
// Redraws: the batch reports every progress event; the model passes them on
// (the `changed` signal and the cards) at most once per display frame, so a
// fast copy does not redraw faster than the screen can show. The cards'
// faded state is evaluated at these redraws only.
class UploadViewModel : public LoomkitModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The base of the upload view models")
    Q_PROPERTY(bool isUploading READ isUploading NOTIFY changed)
    Q_PROPERTY(int filesToUploadCount READ filesToUploadCount NOTIFY changed)
    Q_PROPERTY(int uploadedFilesCount READ uploadedFilesCount NOTIFY changed)
    Q_PROPERTY(int failedFilesCount READ failedFilesCount NOTIFY changed)
    // Uploaded files that cannot be played (counted as uploaded too).
    Q_PROPERTY(int unplayableFilesCount READ unplayableFilesCount NOTIFY changed)
    // Whether the list holds at least one record.
    Q_PROPERTY(bool hasUploads READ hasUploads NOTIFY changed)
    Q_PROPERTY(tc::ui::UploadCardList* cards READ cards CONSTANT)
    // What the cards offer for a WAV file with cue points once it is a
    // track ("Add the file's 12 markers?").
    Q_PROPERTY(tc::ui::UploadMarkerOffers* markerOffers READ markerOffers CONSTANT)

public:
    explicit UploadViewModel(QObject* parent = nullptr);
    ~UploadViewModel() override;

    bool isUploading() const;
    int filesToUploadCount() const;
    int uploadedFilesCount() const;
    int failedFilesCount() const;
    int unplayableFilesCount() const;
    bool hasUploads() const;
    UploadCardList* cards() const { return m_cards; }
    UploadMarkerOffers* markerOffers() const { return m_markerOffers; }
    // The batch; null before initialisation and after release.
    UploadBatch* batch() const { return m_batch.get(); }
    // How many times the view was asked to redraw (the `changed` signal).
    int redrawCount() const { return m_redrawCount; }

    // The select button: opens the picker and uploads what it gives (also
    // while a batch runs). Nothing while signed out.
    Q_INVOKABLE void selectAndUpload();
    // The clear button: empties the list and the counters; refused (false)
    // while uploading.
    Q_INVOKABLE bool clearUploadHistory();
    // The answer to a question about duplicates (a card's duplicateQuestion):
    // every file it is about is uploaded anyway, or skipped.
    Q_INVOKABLE void answerDuplicates(int question, bool uploadAnyway);
    // Whether a drag carries anything the view could take (local files).
    Q_INVOKABLE bool canTake(const QList<QUrl>& urls) const;
    // Files dropped from the file manager. Returns the number of files whose
    // upload started.
    Q_INVOKABLE int dropUrls(const QList<QUrl>& urls);

signals:
    // The view redraws: counters, state and cards have changed.
    void changed();
    // The picker was cancelled or gave no audio file.
    void nothingSelected();

protected:
    void initModel() override;
    void disposeModel() override;

private:
    void scheduleRedraw();
    void redraw();
    void refuse(const QStringList& names);

    UploadCardList* m_cards;
    UploadMarkerOffers* m_markerOffers;
    std::shared_ptr<CheckedFilePicker> m_picker;
    std::unique_ptr<UploadBatch> m_batch;
    QTimer m_redrawTimer;
    int m_redrawCount = 0;
};

} // namespace tc::ui
