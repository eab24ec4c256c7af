#pragma once

#include "kit/loomkit_model.h"
#include "reorder_track_list.h"

#include <QJSValue>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tc::ui {

// The reorder dialog's model: the playlist's name and its tracks, each read
// once, and the reorder of a drop.
//
// The playlist is `playlistPath` ("playlists/ID"), or the selected playlist
// of the app state when that is empty. load() reads the playlist once for
// its name (`playlistLoaded` turns true; "" when it has none; a failed read
// leaves it false) and the tracks (see loadTracks()).
//
// loadTracks(): one query of the playlist's tracks that are not deleted and
// that the signed-in user reads, by "order". `tracksLoaded` is false until
// it answers; then `tracks` holds the result. A failed query leaves it false.
//
// reorder(oldIndex, newIndex) (the indexes a reorderable list reports: the
// new one counts positions before the track is taken out): `isReordering`
// turns true, the tracks as last read are moved and every one of them gets
// order = position × 10 in one atomic batch; once the commit answers,
// `isReordering` turns false and the tracks are read again. On a failure
// nothing was written, so the read shows the stored order, and the snack bar
// says the new order could not be saved, with the store's reason. A drop
// while a reorder runs is ignored. Returns a promise resolved with whether
// the order was written (null when ignored).
class ReorderTracksModel : public LoomkitModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        QString playlistPath READ playlistPath WRITE setPlaylistPath NOTIFY playlistPathChanged)
    Q_PROPERTY(bool isReordering READ isReordering NOTIFY isReorderingChanged)
    Q_PROPERTY(bool playlistLoaded READ isPlaylistLoaded NOTIFY playlistChanged)
    Q_PROPERTY(QString playlistName READ playlistName NOTIFY playlistChanged)
    Q_PROPERTY(bool tracksLoaded READ areTracksLoaded NOTIFY tracksLoadedChanged)
    Q_PROPERTY(tc::ui::ReorderTrackList* tracks READ tracks CONSTANT)

public:
    explicit ReorderTracksModel(QObject* parent = nullptr);

    // The text of the snack bar after a failed commit; `reason` is the
    // store's message.
    static QString failureMessage(const QString& reason);

    QString playlistPath() const;
    void setPlaylistPath(const QString& path);
    bool isReordering() const { return m_isReordering; }
    bool isPlaylistLoaded() const { return m_playlistLoaded; }
    const QString& playlistName() const { return m_playlistName; }
    bool areTracksLoaded() const { return m_tracksLoaded; }
    ReorderTrackList* tracks() const { return m_tracks; }

    Q_INVOKABLE void load();
    Q_INVOKABLE void loadTracks();
    Q_INVOKABLE QJSValue reorder(int oldIndex, int newIndex);

signals:
    void playlistPathChanged();
    void isReorderingChanged();
    void playlistChanged();
    void tracksLoadedChanged();

private:
    std::optional<DocumentReference> playlistReference() const;
    void setReordering(bool value);
    void setTracksLoaded(bool value);

    QString m_playlistPath;
    ReorderTrackList* m_tracks;
    QString m_playlistName;
    // Counts the track reads, so that only the latest one's answer is shown.
    quint64 m_tracksRead = 0;
    bool m_isReordering = false;
    bool m_playlistLoaded = false;
    bool m_tracksLoaded = false;
};

} // namespace tc::ui
