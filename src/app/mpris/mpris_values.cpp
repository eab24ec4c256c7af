/*
 * Converts a MediaSession's state to the names, object paths and maps used on the bus, keeping
 * nothing between calls. The conversions lean on each other: loopStatusFromName() searches with
 * loopStatusName(), and metadata() takes its track id from trackObjectPath(), which also serves to
 * check the track a client names.
 */
#include "mpris_values.h"

#include <QStringList>

namespace mpris {

QString busName(qint64 instancePid) {
    QString name = QStringLiteral("org.mpris.MediaPlayer2.tunecrate");
    // A pid of 4321 appends ".instance4321"; 0, the default, leaves the plain name.
    if (instancePid > 0)
        name += QStringLiteral(".instance") + QString::number(instancePid);
    return name;
}

QDBusObjectPath trackObjectPath(const QString& trackId) {
    QString element;
    const QByteArray utf8 = trackId.toUtf8();
    // Goes byte by byte, so "a-1" becomes "a_2d1" and "é" becomes "_c3_a9". The underscore is
    // escaped too, as "_5f"; otherwise an id containing "_2d" would get the same path as one
    // containing "-".
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9'))
            element += QLatin1Char(c);
        else
            element += QStringLiteral("_%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    // An object path may not have an empty element. A lone "_" cannot clash with another id, since
    // escapes have two hex digits after it.
    if (element.isEmpty())
        element = QStringLiteral("_");
    return QDBusObjectPath(QStringLiteral("/org/tunecrate/Tunecrate/track/") + element);
}

QString playbackStatusName(tc::MediaSession::Status status) {
    switch (status) {
    case tc::MediaSession::Status::Playing:
        return QStringLiteral("Playing");
    case tc::MediaSession::Status::Paused:
        return QStringLiteral("Paused");
    case tc::MediaSession::Status::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

QString loopStatusName(tc::LoopStatus status) {
    switch (status) {
    case tc::LoopStatus::Track:
        return QStringLiteral("Track");
    case tc::LoopStatus::Playlist:
        return QStringLiteral("Playlist");
    case tc::LoopStatus::None:
        break;
    }
    return QStringLiteral("None");
}

std::optional<tc::LoopStatus> loopStatusFromName(const QString& name) {
    // Matching against the names written by loopStatusName() keeps both directions in step. Case
    // counts: "track" gives nullopt.
    for (const auto status :
         {tc::LoopStatus::None, tc::LoopStatus::Track, tc::LoopStatus::Playlist})
        if (loopStatusName(status) == name)
            return status;
    return std::nullopt;
}

QVariantMap metadata(const std::optional<tc::MediaSession::Track>& track) {
    if (!track)
        return {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(kNoTrack))}};
    QVariantMap map{
        {QStringLiteral("mpris:trackid"), QVariant::fromValue(trackObjectPath(track->id))},
        {QStringLiteral("xesam:title"), track->title},
        {QStringLiteral("xesam:album"), track->playlistName},
        {QStringLiteral("xesam:artist"),
         track->setName.isEmpty() ? QStringList() : QStringList{track->setName}},
    };
    // A length of 0 or less counts as unknown and is left out; 215000 ms goes out as 215000000.
    if (track->lengthMs > 0)
        map.insert(QStringLiteral("mpris:length"),
                   QVariant::fromValue(static_cast<qlonglong>(toMicroseconds(track->lengthMs))));
    return map;
}

} // namespace mpris
