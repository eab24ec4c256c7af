/*
 * Gives QML a view of the process-wide LKAppState. Getters and setters forward to that object, and
 * the only value held here is the revision counter. A change reaches QML when the state emits
 * changed: the constructor's handler raises the revision and emits this object's own changed,
 * after which bindings read the getters again.
 */
#include "lk_app_state_binding.h"

#include "core/app/lk_app_state.h"
#include "kit/shared_singleton.h"

namespace tc::ui {

LKAppStateBinding& LKAppStateBinding::instance() {
    // Built on first use and only then connected to the state, so the revision counts updates from
    // that moment on.
    static LKAppStateBinding binding(nullptr);
    return binding;
}

LKAppStateBinding* LKAppStateBinding::create(QQmlEngine*, QJSEngine*) {
    return sharedWithQml(instance());
}

LKAppStateBinding::LKAppStateBinding(QObject* parent) : QObject(parent) {
    connect(&LKAppState::instance(), &LKAppState::changed, this, [this] {
        // Counted before the signal goes out, so handlers that read revision see the new number.
        ++m_revision;
        emit changed();
    });
}

QString LKAppStateBinding::currentSelectedPlaylistDocID() const {
    return LKAppState::instance().CurrentSelectedPlaylistDocID();
}
QString LKAppStateBinding::highlightedSetDocID() const {
    return LKAppState::instance().HighlightedSetDocID();
}
QString LKAppStateBinding::highlightedPlaylistDocID() const {
    return LKAppState::instance().HighlightedPlaylistDocID();
}
QString LKAppStateBinding::highlightedTrackDocID() const {
    return LKAppState::instance().HighlightedTrackDocID();
}
bool LKAppStateBinding::playbackStarted() const {
    return LKAppState::instance().PlaybackStarted();
}
QString LKAppStateBinding::appVersion() const {
    return LKAppState::instance().AppVersion();
}

void LKAppStateBinding::update() {
    LKAppState::instance().update();
}

void LKAppStateBinding::selectPlaylist(const QString& playlistDocId) {
    auto& state = LKAppState::instance();
    // Both values are set before the one update(), so watchers see the new id together with the
    // cleared playback flag.
    state.setCurrentSelectedPlaylistDocID(playlistDocId);
    state.setPlaybackStarted(false);
    state.update();
}

void LKAppStateBinding::setCurrentSelectedPlaylistDocID(const QString& playlistDocId) {
    LKAppState::instance().setCurrentSelectedPlaylistDocID(playlistDocId);
}

void LKAppStateBinding::setHighlightedSetDocID(const QString& id) {
    LKAppState::instance().setHighlightedSetDocID(id);
}
void LKAppStateBinding::setHighlightedPlaylistDocID(const QString& id) {
    LKAppState::instance().setHighlightedPlaylistDocID(id);
}
void LKAppStateBinding::setHighlightedTrackDocID(const QString& id) {
    LKAppState::instance().setHighlightedTrackDocID(id);
}
void LKAppStateBinding::setHighlightedTrackPositionY(double y) {
    LKAppState::instance().setHighlightedTrackPositionY(y);
}

double LKAppStateBinding::highlightedTrackPositionY() const {
    return LKAppState::instance().HighlightedTrackPositionY();
}

} // namespace tc::ui
