#pragma once

#include "marker_point.h"
#include "marker_timeline.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace tc::markers {

// One track of a playlist in a DJ library file.
struct DjTrack {
    QString name;
    AudioKind kind = AudioKind::Unknown;
    double totalSeconds = 0;
    // The track's own file on this machine; "" when it is not here (the
    // track then has no Location).
    QString localPath;
    // Its markers on the file's timeline.
    MarkerPoints marks;
};

// "file://localhost/home/me/Take%201.wav": an absolute local path as the
// DJ library's Location, every byte but unreserved ones and "/"
// percent-encoded (UTF-8).
QString djLocation(const QString& localPath);

// A playlist as a DJ library XML file of the common DJ_PLAYLISTS shape,
// UTF-8:
//
//   <DJ_PLAYLISTS Version="1.0.0">
//     <PRODUCT Name="<product>" Version="<version>" Company="<product>"/>
//     <COLLECTION Entries="2">
//       <TRACK TrackID="1" Name="Take 1" Kind="WAV File" TotalTime="183"
//              Location="file://localhost/...">
//         <POSITION_MARK Name="Intro" Type="0" Start="12.345" Num="-1"/>
//       </TRACK> ...
//     </COLLECTION>
//     <PLAYLISTS>
//       <NODE Type="0" Name="ROOT" Count="1">
//         <NODE Name="<playlist>" Type="1" KeyType="0" Entries="2">
//           <TRACK Key="1"/> ...
//
// Each marker is a memory cue (Type 0, Num -1) named by the note's first
// line, Start in seconds with three decimals. Names are escaped, and
// characters XML cannot hold (control characters, lone surrogates) are
// left out.
QByteArray writeDjPlaylist(const QString& playlistName,
                           const std::vector<DjTrack>& tracks,
                           const QString& product,
                           const QString& version);

} // namespace tc::markers
