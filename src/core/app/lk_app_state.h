#pragma once

#include "core/app/preferences_store.h"
#include "core/schema/enums/enums.h"
#include "core/schema/structs/audit_log_change_struct.h"
#include "core/values/document_reference.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tc {

// Runs one restore step and swallows any failure it throws, so that a missing,
// mistyped or unreadable stored value leaves its field at the default and never
// stops start-up. No message is written.
void safeInit(const std::function<void()>& step);

// The app-wide state every screen shares: the selected playlist, the autoplay
// mode, the search highlights, the app version and the playback flag.
//
// One instance serves the whole run (instance()); tests construct their own.
// Views that watch it rebuild on changed(), which only update() emits: plain
// setters never notify. Writers assign the fields and then call update() with
// an empty change when screens should rebuild.
//
// Three fields persist in the preferences store, under "lk_" + the field name:
// their setters assign and at once write the store (while the store given to
// initializePersistedState lives; before that, and once its owner has let it
// go, they only assign). The write's result is not checked; the store logs a
// failure.
class LKAppState : public QObject {
    Q_OBJECT

public:
    explicit LKAppState(QObject* parent = nullptr);

    // The instance of this run, created with the defaults on first use and
    // never replaced.
    static LKAppState& instance();

    // Keeps prefs as this state's preferences handle, without owning it (the
    // app's shell owns its store and lets it go when it ends; the state then
    // has none) and restores the persisted fields, each step inside safeInit:
    // 1. CurrentSelectedPlaylistDocID = the stored string; a value of another
    //    type leaves "".
    // 2. CurrentPlayingTrackRef = the reference for the stored path string; a
    //    value of another type or an invalid path leaves none.
    // 3. CurrentPlaylistAutoplayMode: if the key is present, the mode whose name
    //    equals the stored string. A name that matches no mode yields NO mode
    //    (not the default); the main screen's next-track choice then answers
    //    "no next track". A value of another type (such as a boolean) leaves the
    //    default.
    // 4. MatchLoudness = the stored boolean; a value of another type leaves
    //    false.
    // Nothing is written back and no one is notified.
    void initializePersistedState(const std::shared_ptr<PreferencesStore>& prefs);

    // The preferences handle; nullptr before initializePersistedState and once
    // the store has gone.
    PreferencesStore* preferences() const { return m_prefs.lock().get(); }

    // Runs change, then notifies every listener (changed()).
    void update(const std::function<void()>& change = {});

    // Document id of the playlist shown on the main screen; "" = none.
    // Persisted under "lk_CurrentSelectedPlaylistDocID".
    const QString& CurrentSelectedPlaylistDocID() const { return m_currentSelectedPlaylistDocID; }
    void setCurrentSelectedPlaylistDocID(const QString& id);

    // Restored at start-up from a stored document path
    // ("lk_CurrentPlayingTrackRef"); not written back by its setter.
    const std::optional<DocumentReference>& CurrentPlayingTrackRef() const {
        return m_currentPlayingTrackRef;
    }
    void setCurrentPlayingTrackRef(std::optional<DocumentReference> ref) {
        m_currentPlayingTrackRef = std::move(ref);
    }

    // What happens when a track ends; PLAY_TRACK_THEN_STOP by default, none
    // after restoring an unknown stored name. Persisted by name under
    // "lk_CurrentPlaylistAutoplayMode"; setting none removes the key, so the
    // next start uses the default. A setter call that changes the mode emits
    // currentPlaylistAutoplayModeChanged (not changed(): screens do not
    // rebuild).
    const std::optional<PlaylistAutoplayMode>& CurrentPlaylistAutoplayMode() const {
        return m_currentPlaylistAutoplayMode;
    }
    void setCurrentPlaylistAutoplayMode(std::optional<PlaylistAutoplayMode> mode);

    // Whether every track plays at the same loudness (the settings drawer's
    // "Match loudness"); false by default. Persisted under
    // "lk_MatchLoudness". The playback engine reads it when it sets a
    // track's gain; whoever changes it tells the engine.
    bool MatchLoudness() const { return m_matchLoudness; }
    void setMatchLoudness(bool match);

    // True once the user pressed play/pause on any player since the playlist
    // was chosen; a player starts by itself only while this is true.
    bool PlaybackStarted() const { return m_playbackStarted; }
    void setPlaybackStarted(bool started) { m_playbackStarted = started; }

    // Shown on the main screen as "v" + the value; the main screen sets it
    // from getAppVersion() when it loads.
    const QString& AppVersion() const { return m_appVersion; }
    void setAppVersion(const QString& version) { m_appVersion = version; }

    // Search highlights: document ids of the chosen track, set and playlist
    // ("" = none) and the track row's vertical position in logical pixels from
    // the top of the window (-1 = unknown).
    const QString& HighlightedTrackDocID() const { return m_highlightedTrackDocID; }
    void setHighlightedTrackDocID(const QString& id) { m_highlightedTrackDocID = id; }
    double HighlightedTrackPositionY() const { return m_highlightedTrackPositionY; }
    void setHighlightedTrackPositionY(double y) { m_highlightedTrackPositionY = y; }
    const QString& HighlightedSetDocID() const { return m_highlightedSetDocID; }
    void setHighlightedSetDocID(const QString& id) { m_highlightedSetDocID = id; }
    const QString& HighlightedPlaylistDocID() const { return m_highlightedPlaylistDocID; }
    void setHighlightedPlaylistDocID(const QString& id) { m_highlightedPlaylistDocID = id; }

    // Scratch value of the audit-log writer: the day whose log is being written.
    const QString& AuditLogDate() const { return m_auditLogDate; }
    void setAuditLogDate(const QString& date) { m_auditLogDate = date; }
    // Scratch value of the audit-log writer: the change being logged; an empty
    // one at start.
    const AuditLogChangeStruct& AuditLogChange() const { return m_auditLogChange; }
    void setAuditLogChange(AuditLogChangeStruct change) { m_auditLogChange = std::move(change); }

signals:
    // Emitted by update(), synchronously.
    void changed();
    // The autoplay mode was set to another value (by the drawer, or by the
    // desktop's media controls), synchronously, after it was stored.
    void currentPlaylistAutoplayModeChanged();

private:
    QString m_currentSelectedPlaylistDocID;
    std::optional<DocumentReference> m_currentPlayingTrackRef;
    std::optional<PlaylistAutoplayMode> m_currentPlaylistAutoplayMode =
        PlaylistAutoplayMode::PLAY_TRACK_THEN_STOP;
    bool m_matchLoudness = false;
    bool m_playbackStarted = false;
    QString m_appVersion = QStringLiteral("1.0.0");
    QString m_highlightedTrackDocID;
    double m_highlightedTrackPositionY = -1;
    QString m_highlightedSetDocID;
    QString m_highlightedPlaylistDocID;
    QString m_auditLogDate;
    AuditLogChangeStruct m_auditLogChange;

    std::weak_ptr<PreferencesStore> m_prefs;
};

} // namespace tc
