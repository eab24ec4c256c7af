/*
 * Builds Qt Multimedia players and probes, calling the pipeline tuning ahead of each one. The
 * platform must be constructed before other code makes a Qt Multimedia object, or the backend
 * chosen here comes too late.
 */
#include "qt_audio_platform.h"

#include "pipeline_tuning.h"
#include "qt_audio_backend.h"
#include "qt_duration_probe.h"

#include <QFileInfo>

namespace tc::ui {

QtAudioPlatform::QtAudioPlatform() {
    // Read once, when Qt Multimedia makes its first object.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
}

std::unique_ptr<AudioBackend> QtAudioPlatform::createPlayer() {
    tunePlayerPipelines();
    return std::make_unique<QtAudioBackend>();
}

std::unique_ptr<DurationProbe> QtAudioPlatform::createProbe() {
    tunePlayerPipelines();
    return std::make_unique<QtDurationProbe>();
}

bool QtAudioPlatform::fileExists(const QString& path) const {
    return QFileInfo(path).isFile();
}

} // namespace tc::ui
