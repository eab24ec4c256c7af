#pragma once

#include "core/waveform/peak_summary.h"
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
// - on a miss, the file is decoded with Qt Multimedia (gstreamer) and the
//   summary stored in the cache.
// Each analyse() ends with exactly one finished() for its job.
class WaveformAnalyzer : public QObject {
    Q_OBJECT

public:
    explicit WaveformAnalyzer(QString cacheFolder);
    ~WaveformAnalyzer() override;

public slots:
    // `source`: a local path, a file: URL or an http(s) URL, which the
    // service has checked against `sources`.
    void analyse(int job, const QString& source, const tc::ui::WaveformSources& sources);

signals:
    // `decoded`: the audio was decoded (no summary was cached). A failure has
    // a flat summary and says why.
    void finished(int job,
                  std::shared_ptr<const tc::PeakSummary> summary,
                  bool decoded,
                  const QString& error);

private:
    void analyseFile(const QString& path);
    void decode(const QString& path, const QString& key);
    void finish(std::shared_ptr<const PeakSummary> summary, bool decoded, const QString& error);

    QString m_cacheFolder;
    int m_job = -1;
    std::unique_ptr<QAudioDecoder> m_decoder;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<QTemporaryFile> m_download;
    std::unique_ptr<PeakSummaryBuilder> m_builder;
};

} // namespace tc::ui
