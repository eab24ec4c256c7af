#pragma once

#include <QLatin1String>

namespace tc::prefkeys {

// Keys of the local preferences store. The app state's persisted fields are
// stored under "lk_" followed by the field name.
inline constexpr QLatin1String kCurrentSelectedPlaylistDocID{"lk_CurrentSelectedPlaylistDocID"};
inline constexpr QLatin1String kCurrentPlaylistAutoplayMode{"lk_CurrentPlaylistAutoplayMode"};
inline constexpr QLatin1String kCurrentPlayingTrackRef{"lk_CurrentPlayingTrackRef"};
// Whether every track plays at the same loudness: a boolean; absent = off.
inline constexpr QLatin1String kMatchLoudness{"lk_MatchLoudness"};
// The folder the upload file dialog last answered from: an absolute path;
// the next dialog opens there (or in its nearest existing parent).
inline constexpr QLatin1String kLastUploadFolder{"lk_LastUploadFolder"};
// The folder a marker file was last exported to or imported from.
inline constexpr QLatin1String kLastMarkerFolder{"lk_LastMarkerFolder"};
// The theme mode: a boolean, true = dark, false = light; absent = follow the
// system's setting.
inline constexpr QLatin1String kThemeMode{"__theme_mode__"};

} // namespace tc::prefkeys
