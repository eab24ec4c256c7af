#pragma once

#include "core/records/playlists_record.h"
#include "core/records/sets_record.h"
#include "core/records/tracks_record.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tc {
class DocumentStore;
}

namespace tc::ui {

// Where search hits live, for the line under a hit's name in the popup, so
// that two hits of the same name can be told apart:
//
//   a track     "<set name> › <playlist name>"
//   a playlist  "<set name>"
//
// Names are read once per document through the record layer (a popup lives
// for seconds; hits of one playlist share its reads). A part whose document
// cannot be read (missing, not readable, no reference) is left out: a track
// whose set cannot be read shows its playlist's name alone, and a hit with
// nothing readable gets "". Answers come later, on `context`'s thread, and
// never after `context` is gone.
class SearchHitPlaces {
public:
    using Done = std::function<void(const QString& place)>;

    // `store` null: the signed-in user's store (nothing is read signed out).
    SearchHitPlaces(QObject* context, DocumentStore* store = nullptr);

    void placeOfTrack(const QString& playlistPath, Done done);
    void placeOfPlaylist(const QString& setPath, Done done);

    // A note's track: its name and the id of its playlist ("" for what
    // cannot be read).
    struct NoteTrack {
        QString name;
        QString playlistId;
    };
    void trackOfNote(const QString& trackPath, std::function<void(const NoteTrack&)> done);
    // The display name of a user ("users/<uid>") from their public profile;
    // the signed-in user's own name stands in for their profile until it is
    // written; "" for anyone else's that cannot be read.
    void nameOfUser(const QString& userPath, Done done);

    // The separator between a set's and a playlist's name.
    static QString separator() { return QStringLiteral(" \u203A "); }

private:
    // One read per path: later asks wait for it or take its answer.
    template <typename R> struct Reads {
        QHash<QString, std::optional<R>> answered;
        QHash<QString, std::vector<std::function<void(const std::optional<R>&)>>> waiting;
    };
    template <typename R>
    void
    read(Reads<R>& reads, const QString& path, std::function<void(const std::optional<R>&)> done);
    DocumentStore* store() const;

    QPointer<QObject> m_context;
    DocumentStore* m_store;
    Reads<SetsRecord> m_sets;
    Reads<PlaylistsRecord> m_playlists;
    Reads<TracksRecord> m_tracks;
    QHash<QString, QString> m_names;
    QHash<QString, std::vector<Done>> m_waitingNames;
};

} // namespace tc::ui
