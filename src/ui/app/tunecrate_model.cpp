/*
 * Keeps the main screen in step with the app state and the document store, and carries out its
 * actions. initModel hooks up two sources, the autoplay mode and the count of pending writes,
 * whose changes become property signals for QML. runStartupAction then fills in the label and
 * version and commits one batch. The autoplay mode itself lives in LKAppState; this model holds
 * only its text and the option list's controller. Store and sign-out replies arrive later, so
 * callbacks that use the model check a QPointer first.
 */
#include "tunecrate_model.h"

#include "core/app/app_version.h"
#include "core/app/lk_app_state.h"
#include "core/app/tunecrate_controller.h"
#include "core/auth/firebase_auth_manager.h"
#include "core/playback/autoplay.h"
#include "core/records/users_record.h"
#include "core/util/tracks/track_row_numbers.h"
#include "my_app.h"
#include "nav/app_state_notifier.h"
#include "nav/lk_router.h"

#include <QDebug>
#include <QPointer>

#include <cmath>

namespace tc::ui {

QStringList TunecrateModel::autoplayLabels() {
    return {labelOf(PlaylistAutoplayMode::PLAY_TRACK_THEN_STOP),
            labelOf(PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST),
            labelOf(PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST)};
}

QString TunecrateModel::labelOf(PlaylistAutoplayMode mode) {
    switch (mode) {
    case PlaylistAutoplayMode::PLAY_TRACK_THEN_STOP:
        return QStringLiteral("Play Single Track ");
    case PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST:
        return QStringLiteral("Play Playlist Once");
    case PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST:
        return QStringLiteral("Loop Playlist");
    }
    // Reached only by a value outside the three enumerators. The switch has no default, so
    // compilers can warn when a new mode lacks a text.
    return {};
}

// Searches through labelOf, so the texts are written in one place only. The comparison is exact:
// "Play Single Track " with its blank gives PLAY_TRACK_THEN_STOP, while the initial label without
// the blank gives nothing. A new mode must be added to this list as well as to labelOf and
// autoplayLabels.
std::optional<PlaylistAutoplayMode> TunecrateModel::modeOf(const QString& label) {
    for (const auto mode : {PlaylistAutoplayMode::PLAY_TRACK_THEN_STOP,
                            PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST,
                            PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST}) {
        if (labelOf(mode) == label)
            return mode;
    }
    return std::nullopt;
}

void TunecrateModel::initModel() {
    MyApp::instance().restoreThemeMode();
    // A mode set elsewhere (the desktop's media controls) shows in the
    // drawer's option list at once.
    connect(&LKAppState::instance(), &LKAppState::currentPlaylistAutoplayModeChanged, this, [this] {
        const auto& mode = LKAppState::instance().CurrentPlaylistAutoplayMode();
        if (!mode)
            return;
        setAutoplayModeLabel(labelOf(*mode));
        // The controller exists only after the drawer has asked for it. Until then the label alone
        // is kept, and the controller later starts from that label.
        if (m_radioController)
            m_radioController->setValue(labelOf(*mode));
    });
    if (auto* auth = FirebaseAuthManager::instance()) {
        // The starting count is read directly, without a signal; the watch then reports only
        // counts that differ from the stored one.
        m_unsavedChanges = auth->store().pendingWriteCount();
        QPointer<TunecrateModel> self(this);
        m_unsavedWatch = auth->store().watchPendingWrites(this, [self](int count) {
            if (!self || self->m_unsavedChanges == count)
                return;
            self->m_unsavedChanges = count;
            emit self->unsavedChangesChanged();
        });
    }
}

QString TunecrateModel::unsavedChangesText() const {
    // Only 1 takes the singular, so a count of 0 would read "0 changes are not saved yet".
    return m_unsavedChanges == 1
               ? QStringLiteral("1 change is not saved yet")
               : QStringLiteral("%1 changes are not saved yet").arg(m_unsavedChanges);
}

QVariant TunecrateModel::radioButtonValue() const {
    return m_radioController ? m_radioController->value() : QVariant();
}

FormFieldController* TunecrateModel::ensureRadioButtonValueController() {
    if (!m_radioController) {
        // The controller starts with the current label and belongs to this model. Its creation
        // turns radioButtonValue from an invalid QVariant into that label, which is why both
        // signals are emitted below.
        m_radioController = new FormFieldController(m_autoplayModeLabel, this);
        connect(m_radioController,
                &FormFieldController::valueChanged,
                this,
                &TunecrateModel::radioButtonValueChanged);
        emit radioButtonValueControllerChanged();
        emit radioButtonValueChanged();
    }
    return m_radioController;
}

void TunecrateModel::chooseAutoplayLabel(const QString& label) {
    ensureRadioButtonValueController()->setValue(label);
    // An unknown text still becomes the controller's value, but the stored mode stays as it was.
    if (const auto mode = modeOf(label))
        LKAppState::instance().setCurrentPlaylistAutoplayMode(mode);
}

void TunecrateModel::setAutoplayModeLabel(const QString& label) {
    if (label == m_autoplayModeLabel)
        return;
    m_autoplayModeLabel = label;
    emit autoplayModeLabelChanged();
}

void TunecrateModel::runStartupAction() {
    auto* auth = FirebaseAuthManager::instance();
    if (!auth)
        return;
    // The batch stays empty when nobody is signed in or the sorting type is already set. It is
    // committed all the same, because startupActionFinished is emitted from the commit's callback.
    WriteBatch batch;
    const auto user = auth->currentUserReference();
    if (user) {
        const auto& record = auth->currentUserRecord();
        if (!record || !record->currentTrackSortingType()) {
            batch.update(*user,
                         ValueMap{{QStringLiteral("current_track_sorting_type"),
                                   Value(serializeEnum(TrackSortingType::ALPHABETICALY))}});
        }
        m_appVersion = getAppVersion();
        LKAppState::instance().setAppVersion(m_appVersion);
        emit appVersionChanged();
        if (const auto& mode = LKAppState::instance().CurrentPlaylistAutoplayMode())
            setAutoplayModeLabel(labelOf(*mode));
    }
    QPointer<TunecrateModel> self(this);
    auth->store().commit(std::move(batch), this, [self](const Status& committed) {
        // A failure is logged even if the model is gone by then; only the signal needs it alive.
        if (!committed)
            qDebug().noquote() << "The main screen's start-up batch failed:"
                               << committed.error().message;
        if (self)
            emit self->startupActionFinished(committed.ok());
    });
}

void TunecrateModel::onAudioFinished(int index, const QStringList& trackIds) {
    if (const auto next =
            nextTrackId(index, trackIds, LKAppState::instance().CurrentPlaylistAutoplayMode()))
        TunecrateController::get().currentlyPlayingTrackId.set(*next);
}

// Turns away unusable lengths first, then paths that do not parse and the case of no signed-in
// user. For example, a stored 1 with a report of 183.6 starts a write, while a stored 184 returns
// false, so later reports do not overwrite a known length.
bool TunecrateModel::onDurationDetected(const QString& trackPath,
                                        qint64 storedDurationInSeconds,
                                        double seconds) {
    // A player may report NaN, infinity or 0 before it knows the length:
    // such a report must not replace the placeholder.
    if (!std::isfinite(seconds) || seconds <= 0 || storedDurationInSeconds > 1)
        return false;
    auto* auth = FirebaseAuthManager::instance();
    const auto track = DocumentReference::tryParse(trackPath);
    const auto user = auth ? auth->currentUserReference() : std::nullopt;
    if (!track || !user)
        return false;
    auth->store().update(
        *track,
        ValueMap{{QStringLiteral("timeline_duration_in_seconds_as_double"), Value(seconds)},
                 {QStringLiteral("timeline_duration_in_seconds"), Value(doubleToInteger(seconds))},
                 {QStringLiteral("updated_by"), Value(*user)},
                 {QStringLiteral("updated_at"), Value::serverTimestamp()}},
        this,
        [](const Status&) {});
    // True means that the write was started; its outcome is not looked at.
    return true;
}

void TunecrateModel::logOut(bool discardUnsaved) {
    auto* auth = FirebaseAuthManager::instance();
    if (!auth)
        return;
    // With 2 pending writes and discardUnsaved false, the method ends here before any sign-out
    // state is touched. The screen can call again with true once the user agrees.
    if (auth->store().pendingWriteCount() > 0 && !discardUnsaved) {
        emit logOutWaits();
        return;
    }
    auto& notifier = AppStateNotifier::instance();
    notifier.prepareAuthEvent();
    QPointer<TunecrateModel> self(this);
    // Read before signing out, while the user is still the current one: clearLocalCopy needs this
    // id afterwards.
    const QString uid = auth->currentUserUid();
    auth->signOut(this, [self, &notifier, auth, uid](const AuthStatus& signedOut) {
        if (!signedOut)
            return; // still signed in: the screen stays
        auth->store().clearLocalCopy(uid);
        notifier.clearRedirectLocation();
        auto& router = LKRouter::instance();
        // The second argument is false when the model has been destroyed or disposed in the
        // meantime.
        router.goNamedAuth(
            QStringLiteral("SignIn"), self && !self->isDisposed(), router.fadeTransitionExtra(300));
    });
}

void TunecrateModel::disposeModel() {
    // Deleting the controller also clears the QPointer, so radioButtonValue falls back to an
    // invalid QVariant. Deleting a null pointer does nothing, which covers a drawer that was never
    // opened.
    delete m_radioController;
}

} // namespace tc::ui
