#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tc::ui {

// What the track rows of the shown playlist must keep while they are out of
// view: the list makes a row only near the view, so a row is a view of this
// state, never its owner. Per track id: the selected marker (its note panel
// open), the time under the marker slider and the note's text as last shown
// or typed.
//
// Only rows whose state differs from a fresh row's are held, so the map
// stays as small as what the user has left open. It is emptied when
// `playlistPath` changes: another playlist's rows start afresh.
class TrackRowStates : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        QString playlistPath READ playlistPath WRITE setPlaylistPath NOTIFY playlistPathChanged)
    // How many rows have a state kept.
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    struct State {
        // The selected marker's document path ("" for none: no panel).
        QString markerPath;
        // Seconds under the marker slider.
        double markerPosition = 0;
        // The note panel's text.
        QString note;

        bool isFresh() const {
            return markerPath.isEmpty() && markerPosition == 0 && note.isEmpty();
        }
        friend bool operator==(const State&, const State&) = default;
    };

    explicit TrackRowStates(QObject* parent = nullptr);

    const QString& playlistPath() const { return m_playlistPath; }
    void setPlaylistPath(const QString& path);
    int count() const { return static_cast<int>(m_states.size()); }

    // The state kept for the track, if any.
    std::optional<State> state(const QString& trackId) const;
    // Keeps `state` for the track; a fresh one is forgotten.
    void keep(const QString& trackId, const State& state);

signals:
    void playlistPathChanged();
    void countChanged();

private:
    QString m_playlistPath;
    QHash<QString, State> m_states;
};

} // namespace tc::ui
