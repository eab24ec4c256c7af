/*
 * Turns an audio source into a peak summary, with loudness if asked for, and reports it under its
 * job number. analyse() downloads a web source to a temporary file, or goes straight to
 * analyseFile(), which looks in the cache and calls decode() when the outline or the loudness is
 * missing. Decoded buffers feed the outline builder and the loudness worker side by side. Each
 * path ends in finish(), which releases the job's decoder, builder, meter and download before it
 * emits the result.
 */
#include "waveform_analyzer.h"

#include "core/waveform/waveform_cache.h"

#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QDir>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryFile>
#include <QUrl>

namespace tc::ui {

Q_LOGGING_CATEGORY(lcWaveform, "tunecrate.waveform")

WaveformAnalyzer::WaveformAnalyzer(QString cacheFolder) : m_cacheFolder(std::move(cacheFolder)) {}

WaveformAnalyzer::~WaveformAnalyzer() = default;

void WaveformAnalyzer::analyse(int job,
                               const QString& source,
                               const WaveformSources& sources,
                               bool loudness) {
    // Job numbers must be 0 or more: finish() takes a negative m_job as already reported and emits
    // nothing.
    m_job = job;
    m_measureLoudness = loudness;
    const QUrl url(source);
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
        if (!m_network)
            m_network = std::make_unique<QNetworkAccessManager>();
        // The file is removed when finish() resets m_download, so it lasts through the decode but
        // not beyond the job.
        m_download = std::make_unique<QTemporaryFile>(
            QDir(QDir::tempPath()).filePath(QStringLiteral("tunecrate-waveform-XXXXXX")));
        if (!m_download->open()) {
            finish(nullptr, false, QStringLiteral("Cannot make a temporary file"));
            return;
        }
        QNetworkRequest request(url);
        // A redirect is followed only to where a source may be.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::UserVerifiedRedirectPolicy);
        QNetworkReply* reply = m_network->get(request);
        const qint64 limit = sources.maxDownloadBytes;
        // Shared by the handlers below, so that the finished handler can tell an abort for size
        // from other failures.
        auto tooLarge = std::make_shared<bool>(false);
        // Under this redirect policy the reply waits at each redirect until redirectAllowed() is
        // emitted. An abort ends in the finished handler, which reports it as an error.
        connect(reply, &QNetworkReply::redirected, this, [reply, sources](const QUrl& to) {
            if (sources.allowsRemote(to))
                emit reply->redirectAllowed();
            else
                reply->abort();
        });
        connect(reply, &QNetworkReply::metaDataChanged, this, [reply, limit, tooLarge] {
            bool known = false;
            const qint64 announced =
                reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            // Catches an announced size before the body is fetched. Without a usable length
            // header, known stays false and the count in readyRead decides.
            if (known && announced > limit) {
                *tooLarge = true;
                reply->abort();
            }
        });
        connect(reply, &QNetworkReply::readyRead, this, [this, reply, limit, tooLarge] {
            // Reads at most one byte beyond the limit, enough to notice the excess without storing
            // more of it. With a limit of 100 and 90 bytes stored, up to 11 are read; a size of
            // 101 then stops the download.
            const QByteArray bytes =
                reply->read(std::max<qint64>(0, limit + 1 - m_download->size()));
            m_download->write(bytes);
            // The flag is set before abort(), which can emit finished() from inside the call. That
            // handler releases m_download, so it must not be used here afterwards.
            if (m_download->size() > limit) {
                *tooLarge = true;
                reply->abort();
            }
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply, limit, tooLarge] {
            reply->deleteLater();
            // Checked ahead of error(), because the abort sets an error too and its text would
            // hide the real reason.
            if (*tooLarge) {
                finish(nullptr,
                       false,
                       QStringLiteral("The file is larger than %1 bytes, the most a track may "
                                      "be; it was not downloaded")
                           .arg(limit));
                return;
            }
            if (reply->error() != QNetworkReply::NoError) {
                finish(nullptr, false, reply->errorString());
                return;
            }
            m_download->write(reply->readAll());
            // The file is opened again by name for the cache key and the decoder, so bytes still
            // buffered here would be missing from what they read.
            m_download->flush();
            analyseFile(m_download->fileName());
        });
        return;
    }
    // A source that is not a file URL is taken as a plain path.
    analyseFile(url.isLocalFile() ? url.toLocalFile() : source);
}

void WaveformAnalyzer::analyseFile(const QString& path) {
    const auto key = WaveformCache::keyOfFile(path);
    if (!key) {
        finish(nullptr, false, key.error().message);
        return;
    }
    if (auto cached = WaveformCache(m_cacheFolder).load(*key)) {
        auto summary = std::make_shared<const PeakSummary>(std::move(*cached));
        // The cached summary is final if it has its loudness, if none was asked for, or if it is
        // flat.
        if (summary->loudness || !m_measureLoudness || summary->isFlat()) {
            finish(std::move(summary), false, {});
            return;
        }
        // Stored before loudness was measured: the outline now, the
        // loudness after one more decode.
        emit outlineReady(m_job, summary);
        decode(path, *key, std::move(summary));
        return;
    }
    decode(path, *key);
}

void WaveformAnalyzer::decode(const QString& path,
                              const QString& key,
                              std::shared_ptr<const PeakSummary> outline) {
    // With an outline from the cache no builder is made, and this decode serves the loudness
    // alone; the handlers below test for that.
    if (!outline)
        m_builder = std::make_unique<PeakSummaryBuilder>();
    if (m_measureLoudness)
        m_meter = std::make_unique<LoudnessWorker>();
    m_decoder = std::make_unique<QAudioDecoder>();
    QAudioDecoder* decoder = m_decoder.get();
    // An explicit output format: without one, Qt's gstreamer decoder asks for
    // the file's native samples, and a decoder that gives them planar (mp3,
    // aac) then fails to negotiate. 44.1 kHz stereo is most files' own, so
    // they are rarely resampled; mono is repeated, more channels mixed down.
    QAudioFormat output;
    output.setSampleFormat(QAudioFormat::Float);
    output.setSampleRate(44100);
    output.setChannelCount(2);
    decoder->setAudioFormat(output);
    connect(decoder, &QAudioDecoder::bufferReady, this, [this, decoder] {
        const QAudioBuffer buffer = decoder->read();
        const QAudioFormat format = buffer.format();
        const int channels = format.channelCount();
        const int rate = format.sampleRate();
        const qint64 frames = buffer.frameCount();
        // The outline and the loudness take the same samples.
        const auto addFloat = [this, channels, rate](const float* samples, qint64 count) {
            if (m_builder)
                m_builder->addFloat(samples, count, channels, rate);
            if (m_meter)
                m_meter->addFloat(samples, count, channels, rate);
        };
        switch (format.sampleFormat()) {
        case QAudioFormat::Float:
            addFloat(buffer.constData<float>(), frames);
            break;
        case QAudioFormat::Int16:
            if (m_builder)
                m_builder->addInt16(buffer.constData<qint16>(), frames, channels, rate);
            if (m_meter)
                m_meter->addInt16(buffer.constData<qint16>(), frames, channels, rate);
            break;
        case QAudioFormat::Int32: {
            std::vector<float> samples(static_cast<size_t>(frames * channels));
            const qint32* data = buffer.constData<qint32>();
            // Divides by 2^31, so the lowest 32-bit value becomes -1.
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<float>(data[i]) / 2147483648.0f;
            addFloat(samples.data(), frames);
            break;
        }
        case QAudioFormat::UInt8: {
            std::vector<float> samples(static_cast<size_t>(frames * channels));
            const quint8* data = buffer.constData<quint8>();
            // Unsigned 8-bit samples have silence at 128: 0 becomes -1, 128 becomes 0 and 255
            // about 0.99.
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = (static_cast<float>(data[i]) - 128.0f) / 128.0f;
            addFloat(samples.data(), frames);
            break;
        }
        default:
            break;
        }
    });
    connect(decoder, &QAudioDecoder::finished, this, [this, key, outline] {
        // A cached outline is copied, because the shared one is const, was already sent out, and
        // the loudness has still to be set.
        PeakSummary whole = outline ? *outline : m_builder->finish();
        if (whole.isFlat()) {
            finish(nullptr, true, QStringLiteral("No audio could be decoded"));
            return;
        }
        // Waits until the worker has measured every queued chunk, so this thread is held up for
        // that time.
        if (m_meter)
            whole.loudness = m_meter->finish();
        auto summary = std::make_shared<const PeakSummary>(std::move(whole));
        // A failed store is only logged; the summary is still delivered, and the next analysis has
        // to decode again.
        if (const auto stored = WaveformCache(m_cacheFolder).store(key, *summary); !stored)
            qCWarning(lcWaveform).noquote() << stored.error().toString();
        finish(std::move(summary), true, {});
    });
    connect(decoder,
            qOverload<QAudioDecoder::Error>(&QAudioDecoder::error),
            this,
            [this, decoder, outline](QAudioDecoder::Error) {
                if (outline) {
                    // The outline stands; the loudness is tried again next time.
                    qCInfo(lcWaveform).noquote()
                        << "no loudness measured:" << decoder->errorString();
                    finish(outline, true, {});
                    return;
                }
                finish(nullptr, true, decoder->errorString());
            });
    decoder->setSource(QUrl::fromLocalFile(path));
    decoder->start();
}

void WaveformAnalyzer::finish(std::shared_ptr<const PeakSummary> summary,
                              bool decoded,
                              const QString& error) {
    if (m_job < 0)
        return; // a decoder's late second report
    // Cleared before anything else, so a second report for the same job stops at the test above.
    const int job = std::exchange(m_job, -1);
    if (!error.isEmpty())
        qCInfo(lcWaveform).noquote() << "no waveform:" << error;
    if (m_decoder) {
        // Disconnected before stop(), so that stopping cannot call back into the handlers.
        m_decoder->disconnect(this);
        m_decoder->stop();
        // Deleted from the event loop: this may run inside one of its signals.
        m_decoder.release()->deleteLater();
    }
    m_builder.reset();
    // After a failed decode this drops the chunks still queued and joins the worker's thread.
    m_meter.reset();
    m_download.reset();
    // Receivers get an empty summary instead of a null pointer on failure. The signal comes last,
    // so a slot that calls analyse() directly does not have its new job's state reset by this one.
    emit finished(
        job, summary ? std::move(summary) : std::make_shared<const PeakSummary>(), decoded, error);
}

} // namespace tc::ui
