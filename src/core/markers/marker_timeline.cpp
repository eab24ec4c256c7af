#include "marker_timeline.h"

#include <QUrl>

#include <algorithm>

namespace tc::markers {

AudioKind audioKindOf(const QString& pathOrUrl) {
    const QUrl url(pathOrUrl);
    // A storage URL names its object in one segment with "/" as %2F; a plain
    // path is taken as it is ("Take%201.wav" is a file's real name).
    const QString path =
        url.isValid() && url.scheme().size() > 1 ? url.path(QUrl::FullyDecoded) : pathOrUrl;
    const QString name = path.section(u'/', -1);
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : name.sliced(dot + 1).toLower();
    if (extension == QLatin1String("wav") || extension == QLatin1String("wave"))
        return AudioKind::Wav;
    if (extension == QLatin1String("mp3"))
        return AudioKind::Mp3;
    if (extension == QLatin1String("aac") || extension == QLatin1String("m4a"))
        return AudioKind::Aac;
    return AudioKind::Unknown;
}

MarkerTimeline MarkerTimeline::forMp3(const std::optional<Mp3Gapless>& gapless) {
    if (!gapless || gapless->sampleRate <= 0)
        return {};
    return {static_cast<double>(gapless->encoderDelay + kMp3DecoderDelay) / gapless->sampleRate};
}

double MarkerTimeline::toFile(double appSeconds) const {
    return std::max(0.0, appSeconds - leadInSeconds);
}

} // namespace tc::markers
