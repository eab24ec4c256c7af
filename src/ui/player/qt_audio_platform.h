#pragma once

#include "core/playback/audio_backend.h"

namespace tc::ui {

// Players and probes on Qt Multimedia. The gstreamer media backend is chosen
// unless QT_MEDIA_BACKEND names another: it falls back to a silent,
// real-time sink when the machine has no audio device, where the ffmpeg
// backend of Qt 6.4 crashes.
class QtAudioPlatform final : public AudioPlatform {
public:
    QtAudioPlatform();

    std::unique_ptr<AudioBackend> createPlayer() override;
    std::unique_ptr<DurationProbe> createProbe() override;
    bool fileExists(const QString& path) const override;
};

} // namespace tc::ui
