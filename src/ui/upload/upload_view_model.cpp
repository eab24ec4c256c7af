/*
 * Feeds one UploadBatch from the file picker or a drop, and copies its state into the cards and
 * counters the view reads. initModel() has to run first, as it builds the batch from the
 * registered services; before it, and again after disposeModel(), the counters read zero and the
 * actions do nothing. Progress reported by the batch goes through scheduleRedraw(), whose one-shot
 * timer merges a burst of events into one redraw(), while the end of a batch and a clear call
 * redraw() directly. Callbacks that may run after the model is gone hold QPointers and test them
 * first.
 */
#include "upload_view_model.h"

#include "audio_file_filter.h"
#include "core/app/lk_app_state.h"
#include "core/app/service_locator.h"
#include "core/auth/firebase_auth_manager.h"
#include "snackbar/snack_bar_controller.h"
#include "theme/loomkit_theme.h"
#include "upload_playability.h"
#include "upload_services.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace tc::ui {

namespace {

// A picker that never answers a file: the views' picker when the app has
// registered none.
class NoFilePicker final : public FilePicker {
public:
    void pickFiles(const QStringList&, QObject* context, Callback callback) override {
        // Queued, so the callback runs from the context's event loop after pickFiles() has
        // returned; Qt drops the call if the context is destroyed first.
        QMetaObject::invokeMethod(
            context,
            [callback = std::move(callback)] { callback(std::nullopt); },
            Qt::QueuedConnection);
    }
};

// One display frame in milliseconds (at least 1).
int frameIntervalMs() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // A missing screen, or one that reports 1 Hz or less, counts as 60 Hz. Rounding up keeps the
    // interval from being shorter than a frame: 60 Hz gives 16.67, so 17 ms, and 144 Hz gives
    // 6.94, so 7 ms.
    const double rate = screen && screen->refreshRate() > 1.0 ? screen->refreshRate() : 60.0;
    return std::max(1, static_cast<int>(std::ceil(1000.0 / rate)));
}

// The signed-in user and the selected playlist; none when signed out.
std::optional<UploadOrigin> currentOrigin() {
    FirebaseAuthManager* auth = FirebaseAuthManager::instance();
    // Without an auth manager the result is the same as when nobody is signed in.
    const auto user = auth ? auth->currentUserReference() : std::nullopt;
    if (!user)
        return std::nullopt;
    return UploadOrigin{UploadOwner{*user}, LKAppState::instance().CurrentSelectedPlaylistDocID()};
}

} // namespace

UploadViewModel::UploadViewModel(QObject* parent)
    : LoomkitModel(parent),
      m_cards(new UploadCardList(this)),
      m_markerOffers(new UploadMarkerOffers(this)) {
    m_redrawTimer.setSingleShot(true);
    m_redrawTimer.setInterval(frameIntervalMs());
    connect(&m_redrawTimer, &QTimer::timeout, this, &UploadViewModel::redraw);
}

UploadViewModel::~UploadViewModel() = default;

bool UploadViewModel::isUploading() const {
    return m_batch && m_batch->isUploading();
}

int UploadViewModel::filesToUploadCount() const {
    return m_batch ? m_batch->filesToUploadCount() : 0;
}

int UploadViewModel::uploadedFilesCount() const {
    return m_batch ? m_batch->uploadedFilesCount() : 0;
}

int UploadViewModel::failedFilesCount() const {
    return m_batch ? m_batch->failedFilesCount() : 0;
}

int UploadViewModel::unplayableFilesCount() const {
    return m_batch ? m_batch->unplayableFilesCount() : 0;
}

bool UploadViewModel::hasUploads() const {
    return m_batch && !m_batch->uploadedFiles().isEmpty();
}

void UploadViewModel::initModel() {
    UploadServices services;
    // A copy is taken, so services registered or changed later do not reach a model that is
    // already initialised.
    if (const auto* registered = ServiceLocator::instance().find<UploadServices>())
        services = *registered;
    std::shared_ptr<FilePicker> inner = services.picker;
    if (!inner)
        inner = std::make_shared<NoFilePicker>();
    const QPointer<UploadViewModel> self(this);
    m_picker =
        std::make_shared<CheckedFilePicker>(std::move(inner), [self](const QStringList& refused) {
            if (self)
                self->refuse(refused);
        });
    // A file that has become a track may offer its own cue points.
    UploadCompletionHandler handler = services.completionHandler;
    // An empty handler stays empty instead of being wrapped, because the wrapper would call it.
    if (handler) {
        handler = [inner = std::move(handler),
                   offers = QPointer<UploadMarkerOffers>(m_markerOffers)](
                      const UploadedFileStruct& record,
                      const UploadOrigin& origin,
                      std::function<void(Status)> done) {
            // The offer is made only when the inner handler succeeded, and before done() passes
            // the status on. Uploads can outlive the model and its offers, so the pointer is
            // tested when the status arrives, not when the upload starts.
            inner(record, origin, [offers, record, origin, done = std::move(done)](Status status) {
                if (status && offers)
                    offers->trackCreated(record, origin);
                done(std::move(status));
            });
        };
    }
    // The batch is given the picker object, not the shared pointer, so m_picker has to live at
    // least as long as the batch. Members are destroyed in reverse order, which is why m_picker is
    // declared before m_batch.
    m_batch = std::make_unique<UploadBatch>(services.storage, *m_picker, std::move(handler));
    m_markerOffers->setKeyOf([self](int index) {
        return self && self->m_batch ? self->m_batch->uploadedFiles().value(index).storagePath()
                                     : QString();
    });
    m_batch->setDuplicateCheck(services.duplicateCheck);
    m_batch->setPlayabilityCheck(services.playabilityCheck
                                     ? services.playabilityCheck
                                     : UploadPlayability::instance().asCheck());
    // Progress is throttled by the timer, unlike the end of the batch, which is connected straight
    // to redraw().
    connect(m_batch.get(), &UploadBatch::changed, this, &UploadViewModel::scheduleRedraw);
    connect(m_batch.get(), &UploadBatch::nothingSelected, this, &UploadViewModel::nothingSelected);
    // The end of a batch shows at once: the close and clear buttons return
    // with the last completion.
    connect(m_batch.get(), &UploadBatch::batchFinished, this, &UploadViewModel::redraw);
}

void UploadViewModel::disposeModel() {
    // A redraw still waiting would otherwise fire after the batch is released.
    m_redrawTimer.stop();
    // The running uploads go on without the batch (see UploadBatch).
    m_batch.reset();
}

void UploadViewModel::selectAndUpload() {
    // User and playlist are read before the picker opens, so choosing another playlist while it is
    // open does not change the origin passed here.
    const auto origin = currentOrigin();
    if (m_batch && origin)
        m_batch->selectAndUpload(*origin);
}

void UploadViewModel::answerDuplicates(int question, bool uploadAnyway) {
    if (m_batch)
        m_batch->answerDuplicates(question, uploadAnyway);
}

bool UploadViewModel::clearUploadHistory() {
    if (!m_batch || !m_batch->clear())
        return false;
    // Drawn at once rather than on the timer, so the cards and counters are already empty when
    // this returns true.
    redraw();
    return true;
}

bool UploadViewModel::canTake(const QList<QUrl>& urls) const {
    // One local file among the URLs is enough, and extensions are not looked at here; files of
    // other types are refused by dropUrls() after the drop.
    return m_batch &&
           std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

int UploadViewModel::dropUrls(const QList<QUrl>& urls) {
    const auto origin = currentOrigin();
    // This comes before the sorting, so a drop while signed out shows no message about refused
    // files either.
    if (!m_batch || !origin)
        return 0;
    const SortedFiles sorted = sortDroppedUrls(urls, UploadBatch::allowedExtensions());
    // Refused files do not stop the others: of three files with one refused, the message names
    // that one and the other two are uploaded, so 2 is returned.
    if (!sorted.refused.isEmpty())
        refuse(sorted.refused);
    if (sorted.accepted.empty())
        return 0;
    QList<SelectedFileStruct> files;
    for (const SelectedFile& file : selectedFilesFromPicked(sorted.accepted, origin->owner.uid())) {
        files.append(SelectedFileStruct(SelectedFileStruct::Fields{.storagePath = file.storagePath,
                                                                   .filePath = file.filePath}));
    }
    m_batch->uploadSelectedFiles(files, *origin);
    return static_cast<int>(files.size());
}

void UploadViewModel::refuse(const QStringList& names) {
    SnackBarController::instance().show(
        refusedFilesMessage(names),
        QVariant::fromValue(LoomkitTheme::instance().error()),
        SnackBarController::kDefaultDurationMs,
        true,
        QVariant::fromValue(LoomkitTheme::instance().primaryText()));
}

void UploadViewModel::scheduleRedraw() {
    // A running timer is left alone. Restarting it on each event would put the redraw off for as
    // long as events kept coming; with 17 ms, events at 0, 5 and 10 ms lead to one redraw at about
    // 17 ms.
    if (!m_redrawTimer.isActive())
        m_redrawTimer.start();
}

void UploadViewModel::redraw() {
    // A direct call also covers a redraw that was waiting, so the view is not redrawn a second
    // time for the same state.
    m_redrawTimer.stop();
    ++m_redrawCount;
    if (m_batch) {
        // The three lists run parallel to the records: entry i of each belongs to record i, so
        // every pass of the loop has to append to all of them.
        QList<std::optional<Error>> errors;
        QList<std::optional<QString>> cannotPlay;
        QList<UploadCardList::Duplicate> duplicates;
        const auto& records = m_batch->uploadedFiles();
        errors.reserve(records.size());
        cannotPlay.reserve(records.size());
        duplicates.reserve(records.size());
        for (int i = 0; i < records.size(); ++i) {
            errors.append(m_batch->errorAt(i));
            cannotPlay.append(m_batch->cannotPlayAt(i));
            UploadCardList::Duplicate duplicate;
            if (const auto match = m_batch->duplicateAt(i))
                duplicate.text = match->text();
            duplicate.skipped = m_batch->isSkippedAt(i);
            // Every card of a question carries its number and file count, but only the first
            // file's card asks it. For a question about files 2, 5 and 6, each has a count of 3
            // and only card 2 has asks set.
            if (const auto question = m_batch->duplicateQuestionAt(i)) {
                const QList<int> files = m_batch->duplicateQuestionFiles(*question);
                duplicate.question = *question;
                duplicate.count = static_cast<int>(files.size());
                duplicate.asks = !files.isEmpty() && files.first() == i;
            }
            duplicates.append(duplicate);
        }
        m_cards->sync(records, errors, Timestamp::now(), cannotPlay, duplicates);
    }
    // Emitted after the cards are synced, so whatever reads them in response sees the same state
    // as the counters.
    emit changed();
}

} // namespace tc::ui
