#pragma once

#include "core/waveform/peak_summary.h"
#include "loudness_worker.h"
#include "waveform_sources.h"

#include <QObject>
#include <QString>

#include <memory>

class QAudioDecoder;
class QNetworkAccessManager;
class QTemporaryFile;

namespace tc::ui {

// Turns one audio source at a time into its waveform summary. It lives on the
// waveform service's worker thread and never touches the UI thread:
// - a remote (http, https) source is downloaded to a private temporary file
//   first, at most the sources' maxDownloadBytes (a larger one fails as soon
//   as its length is announced or reached), following a redirect only to
//   where the sources allow;
// - the file's content key is looked up in the cache folder;
// - on a miss, the file is decoded with Qt Multimedia (gstreamer), its
//   outline and its loudness taken from the same decoded audio (the loudness
//   on a thread of its own, beside the decode), and the summary stored in
//   the cache;
// - a summary stored by an earlier version, without the loudness, is given
//   out at once (outlineReady) and the file decoded once more for its
//   loudness only; the summary is then stored with it.
// Each analyse() ends with exactly one finished() for its job.
class WaveformAnalyzer : public QObject {
    Q_OBJECT

public:
    explicit WaveformAnalyzer(QString cacheFolder);
    ~WaveformAnalyzer() override;

public slots:
    // `source`: a local path, a file: URL or an http(s) URL, which the
    // service has checked against `sources`.
    // `loudness` false leaves the loudness unmeasured (the benchmark's
    // baseline: the outline alone).
    void analyse(int job,
                 const QString& source,
                 const tc::ui::WaveformSources& sources,
                 bool loudness = true);

signals:
    // The outline of a cached summary that lacks the loudness; finished()
    // follows once the loudness is measured.
    void outlineReady(int job, std::shared_ptr<const tc::PeakSummary> summary);
    // `decoded`: the audio was decoded (no summary was cached). A failure has
    // a flat summary and says why.
    void finished(int job,
                  std::shared_ptr<const tc::PeakSummary> summary,
                  bool decoded,
                  const QString& error);

private:
    void analyseFile(const QString& path);
    // Decodes `path`: for its whole summary, or for the loudness of `outline`.
    void decode(const QString& path,
                const QString& key,
                std::shared_ptr<const PeakSummary> outline = nullptr);
    void finish(std::shared_ptr<const PeakSummary> summary, bool decoded, const QString& error);

    QString m_cacheFolder;
    int m_job = -1;
    bool m_measureLoudness = true;
    std::unique_ptr<QAudioDecoder> m_decoder;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<QTemporaryFile> m_download;
    std::unique_ptr<PeakSummaryBuilder> m_builder; // none when only the loudness is measured
    std::unique_ptr<LoudnessWorker> m_meter;
};

} // namespace tc::ui
