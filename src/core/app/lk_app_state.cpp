/*
 * Holds the app's shared state in one process-wide object and writes part of it through to the
 * preferences store. initializePersistedState() fills the fields from the store; after that the
 * setters change memory first, then the store if it still exists. Results of those writes are
 * dropped, so memory keeps the new value even when saving fails. The setters do not emit
 * changed(); update() does, after running the change it is given.
 */
#include "core/app/lk_app_state.h"

#include "core/app/preference_keys.h"

namespace tc {

void safeInit(const std::function<void()>& step) {
    try {
        step();
    } catch (...) { // NOLINT(bugprone-empty-catch): a failed step keeps the default
    }
}

LKAppState::LKAppState(QObject* parent) : QObject(parent) {}

LKAppState& LKAppState::instance() {
    // Never deleted, so no destructor runs during static destruction, when other objects may
    // already be gone.
    static LKAppState* const state = new LKAppState(); // lives until the process ends
    return *state;
}

void LKAppState::initializePersistedState(const std::shared_ptr<PreferencesStore>& store) {
    // The setters lock() this before each write, so the state does not keep the store alive. A
    // null store leaves the fields as they are and later setters work in memory only.
    m_prefs = store;
    if (!store)
        return;
    const PreferencesStore& prefs = *store;
    // Each value has its own step, so an exception in one does not skip those after it.
    safeInit([&] {
        m_currentSelectedPlaylistDocID =
            prefs.getString(prefkeys::kCurrentSelectedPlaylistDocID).value_or(QString());
    });
    safeInit([&] {
        if (const auto path = prefs.getString(prefkeys::kCurrentPlayingTrackRef)) {
            m_currentPlayingTrackRef = DocumentReference(*path);
        }
    });
    safeInit([&] {
        if (prefs.contains(prefkeys::kCurrentPlaylistAutoplayMode)) {
            m_currentPlaylistAutoplayMode = deserializeEnum<PlaylistAutoplayMode>(
                prefs.getString(prefkeys::kCurrentPlaylistAutoplayMode));
        }
    });
    safeInit([&] { m_matchLoudness = prefs.getBool(prefkeys::kMatchLoudness).value_or(false); });
}

void LKAppState::update(const std::function<void()>& change) {
    if (change) {
        change();
    }
    emit changed();
}

void LKAppState::setCurrentSelectedPlaylistDocID(const QString& id) {
    m_currentSelectedPlaylistDocID = id;
    if (const auto prefs = m_prefs.lock()) {
        (void)prefs->setString(prefkeys::kCurrentSelectedPlaylistDocID, id);
    }
}

void LKAppState::setCurrentPlaylistAutoplayMode(std::optional<PlaylistAutoplayMode> mode) {
    // Compared before the assignment below overwrites the old mode. Setting the same mode again
    // still writes the store but emits nothing.
    const bool changes = mode != m_currentPlaylistAutoplayMode;
    m_currentPlaylistAutoplayMode = mode;
    if (const auto prefs = m_prefs.lock()) {
        if (mode) {
            (void)prefs->setString(prefkeys::kCurrentPlaylistAutoplayMode, serializeEnum(*mode));
        } else {
            (void)prefs->remove(prefkeys::kCurrentPlaylistAutoplayMode);
        }
    }
    if (changes)
        emit currentPlaylistAutoplayModeChanged();
}

void LKAppState::setMatchLoudness(bool match) {
    m_matchLoudness = match;
    if (const auto prefs = m_prefs.lock()) {
        (void)prefs->setBool(prefkeys::kMatchLoudness, match);
    }
}

} // namespace tc
