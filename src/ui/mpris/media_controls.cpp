/*
 * Feeds one MediaSession with the playback engine, the focused row and the names of the selected
 * playlist and its set. A new selection sets the playlist document's path; that document's set_ref
 * field then sets the set document's path, and updateNames hands both names on. The constructor
 * runs both follow methods once, to pick up what was there before the connections.
 */
#include "media_controls.h"

#include "core/app/lk_app_state.h"
#include "kit/shared_singleton.h"
#include "player/audio_playback.h"

namespace tc::ui {

MediaControls& MediaControls::instance() {
    static MediaControls controls(nullptr);
    return controls;
}

MediaControls* MediaControls::create(QQmlEngine*, QJSEngine*) {
    return sharedWithQml(instance());
}

MediaControls::MediaControls(QObject* parent) : QObject(parent), m_session(LKAppState::instance()) {
    // These documents are members, not objects made by QML, so the completion call QML would make
    // is made here, before any path is set.
    m_playlist.componentComplete();
    m_set.componentComplete();
    connect(&AudioPlayback::instance(),
            &AudioPlayback::engineChanged,
            this,
            &MediaControls::followEngine);
    connect(&LKAppState::instance(), &LKAppState::changed, this, &MediaControls::followSelection);
    connect(&m_playlist, &LiveDocument::fieldsChanged, this, [this] {
        m_set.setPath(m_playlist.fields().value(QStringLiteral("set_ref")).toString());
        updateNames();
    });
    connect(&m_set, &LiveDocument::fieldsChanged, this, &MediaControls::updateNames);
    followEngine();
    followSelection();
}

MediaControls::~MediaControls() {
    m_session.setEngine(nullptr);
}

void MediaControls::setFocusedTrackIndex(int index) {
    if (index == m_focusedIndex)
        return;
    m_focusedIndex = index;
    m_session.setFocusedTrackIndex(index);
    emit focusedTrackIndexChanged();
}

void MediaControls::restart() {
    // Emptied first because followSelection returns early on an unchanged path, and the same
    // playlist would not be read again.
    m_playlist.setPath({});
    m_set.setPath({});
    followEngine();
    followSelection();
}

void MediaControls::followEngine() {
    AudioPlayback& playback = AudioPlayback::instance();
    m_session.setEngine(playback.hasEngine() ? &playback.engine() : nullptr);
}

void MediaControls::followSelection() {
    const QString id = LKAppState::instance().CurrentSelectedPlaylistDocID();
    const QString path = id.isEmpty() ? QString() : QStringLiteral("playlists/") + id;
    if (path == m_playlist.path())
        return;
    m_playlist.setPath(path);
    // Clears the set here without waiting for the playlist document to report a change of fields.
    if (path.isEmpty())
        m_set.setPath({});
    updateNames();
}

void MediaControls::updateNames() {
    // Shown as plain text by whatever shows them.
    const QString playlist =
        m_playlist.path().isEmpty()
            ? QString()
            : m_playlist.fields().value(QStringLiteral("playlist_name")).toString();
    // With an empty path the name is empty, whatever fields the document still holds.
    const QString set = m_set.path().isEmpty()
                            ? QString()
                            : m_set.fields().value(QStringLiteral("set_name")).toString();
    m_session.setNames(playlist, set);
}

} // namespace tc::ui
