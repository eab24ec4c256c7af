/*
 * Keeps row states in a hash keyed by track id; each setter changes the data first and signals
 * after, so a handler reads the new count.
 */
#include "track_row_states.h"

namespace tc::ui {

TrackRowStates::TrackRowStates(QObject* parent) : QObject(parent) {}

void TrackRowStates::setPlaylistPath(const QString& path) {
    if (path == m_playlistPath)
        return;
    m_playlistPath = path;
    // Taken before the clear, so that an already empty map emits no countChanged.
    const bool hadStates = !m_states.isEmpty();
    m_states.clear();
    emit playlistPathChanged();
    if (hadStates)
        emit countChanged();
}

std::optional<TrackRowStates::State> TrackRowStates::state(const QString& trackId) const {
    const auto found = m_states.constFind(trackId);
    return found != m_states.constEnd() ? std::optional<State>(*found) : std::nullopt;
}

void TrackRowStates::keep(const QString& trackId, const State& state) {
    if (trackId.isEmpty())
        return;
    // Replacing a kept state leaves the count equal and emits nothing.
    const int before = count();
    if (state.isFresh())
        m_states.remove(trackId);
    else
        m_states.insert(trackId, state);
    if (count() != before)
        emit countChanged();
}

} // namespace tc::ui
