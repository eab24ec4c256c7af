/*
 * Turns a track into audio bytes or a local file path. Both readHead() and fetchFile() first ask
 * source() where to read; a local source is answered through later(), a remote one through
 * download(), which streams a byte range into a device kept alive by the caller's callback.
 * Failures travel as errors in the Result, and nothing is delivered once the context object is
 * gone.
 */
#include "marker_audio.h"

#include "waveform/waveform_service.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTemporaryFile>
#include <QUrl>

namespace tc::ui {

namespace {

constexpr qint64 kHeadBytes = qint64{64} << 10;

bool isRemote(const QString& source) {
    const QUrl url(source);
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

QString localPathOf(const QString& source) {
    const QUrl url(source);
    return url.isLocalFile() ? url.toLocalFile() : source;
}

Error unreadable(const QString& why) {
    return Error{ErrorCode::Unavailable,
                 QStringLiteral("The track's audio cannot be read: %1").arg(why)};
}

// The length of an ID3v2 tag at the start of `head`, 0 when none.
qint64 id3Length(const QByteArray& head) {
    if (head.size() < 10 || !head.startsWith("ID3"))
        return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(head.constData());
    // The size is four bytes of seven bits each, highest first: 0, 0, 2, 1 gives 2 * 128 + 1 =
    // 257.
    const qint64 size = (qint64{b[6] & 0x7Fu} << 21) | (qint64{b[7] & 0x7Fu} << 14) |
                        (qint64{b[8] & 0x7Fu} << 7) | (b[9] & 0x7Fu);
    // The stored size leaves out the 10-byte header and the optional 10-byte footer flagged by
    // 0x10, so 257 becomes 267, or 277 with a footer.
    return 10 + size + ((b[5] & 0x10) ? 10 : 0);
}

// Queues the callback on the context's event loop, so local results and early failures arrive
// after the call has returned; Qt discards the call if the context is destroyed first. Call sites
// name T because an Error has to convert to the Result that done takes.
template <typename T> void later(QObject* context, std::function<void(T)> done, T value) {
    QMetaObject::invokeMethod(
        context,
        [done = std::move(done), value = std::move(value)]() mutable { done(std::move(value)); },
        Qt::QueuedConnection);
}

} // namespace

MarkerAudio::MarkerAudio(QObject* parent) : QObject(parent) {}

MarkerAudio::~MarkerAudio() = default;

// Returns the track's own file only when the waveform service picks it too; an empty string sends
// source() on to fileUrl.
QString MarkerAudio::uploadedFile(const TrackAudio& track) {
    const QString source =
        WaveformService::instance().sourceFor(track.fileUrl, track.sourceFile, track.createdBy);
    return !track.sourceFile.isEmpty() && source == track.sourceFile ? source : QString();
}

Result<QString> MarkerAudio::source(const TrackAudio& track) {
    // The track's own file wins over fileUrl, and the refusal check below is run on fileUrl alone.
    if (const QString own = uploadedFile(track); !own.isEmpty())
        return own;
    if (track.fileUrl.isEmpty())
        return unreadable(QStringLiteral("the track has no file."));
    if (const auto refused = WaveformService::instance().sources().refusal(track.fileUrl))
        return unreadable(*refused + u'.');
    return track.fileUrl;
}

void MarkerAudio::readHead(const TrackAudio& track,
                           QObject* context,
                           std::function<void(Result<QByteArray>)> done) {
    const auto from = source(track);
    if (!from) {
        later<Result<QByteArray>>(context, std::move(done), from.error());
        return;
    }
    if (!isRemote(*from)) {
        QFile file(localPathOf(*from));
        if (!file.open(QIODevice::ReadOnly)) {
            later<Result<QByteArray>>(context, std::move(done), unreadable(file.errorString()));
            return;
        }
        const qint64 skip = id3Length(file.read(10));
        QByteArray head;
        // Reading the ten header bytes moved the position, so both branches seek: past the tag, or
        // back to the start when there is none.
        if (skip > 0 && file.seek(skip))
            head = file.read(kHeadBytes);
        else if (file.seek(0))
            head = file.read(kHeadBytes);
        later<Result<QByteArray>>(context, std::move(done), head);
        return;
    }
    // Remote: the first 64 KiB; when an ID3 tag is longer, the 64 KiB after it.
    auto first = std::make_shared<QByteArray>();
    auto buffer = std::make_shared<QBuffer>(first.get());
    buffer->open(QIODevice::WriteOnly);
    const QString url = *from;
    const QPointer<QObject> guard(context);
    download(url,
             0,
             kHeadBytes,
             buffer.get(),
             context,
             [this, url, first, buffer, guard, done](Status status) mutable {
                 buffer->close();
                 if (!status) {
                     done(status.error());
                     return;
                 }
                 const qint64 skip = id3Length(*first);
                 // A second request is made unless at least 1024 bytes follow the tag. With 65536
                 // bytes read, a tag of 2000 passes and the head is returned with its tag still in
                 // front; a tag of 65000 needs 66024, so reading restarts at offset 65000.
                 if (skip <= 0 || skip + 1024 <= first->size()) {
                     done(*first);
                     return;
                 }
                 auto rest = std::make_shared<QByteArray>();
                 auto more = std::make_shared<QBuffer>(rest.get());
                 more->open(QIODevice::WriteOnly);
                 download(
                     url, skip, kHeadBytes, more.get(), guard, [rest, more, done](Status second) {
                         more->close();
                         if (!second)
                             done(second.error());
                         else
                             done(*rest);
                     });
             });
}

void MarkerAudio::fetchFile(const TrackAudio& track,
                            QObject* context,
                            std::function<void(Result<LocalAudio>)> done) {
    const auto from = source(track);
    if (!from) {
        later<Result<LocalAudio>>(context, std::move(done), from.error());
        return;
    }
    if (!isRemote(*from)) {
        later<Result<LocalAudio>>(
            context, std::move(done), LocalAudio{localPathOf(*from), nullptr});
        return;
    }
    auto file = std::make_shared<QTemporaryFile>(
        QDir(QDir::tempPath()).filePath(QStringLiteral("tunecrate-markers-XXXXXX")));
    if (!file->open()) {
        later<Result<LocalAudio>>(context, std::move(done), unreadable(file->errorString()));
        return;
    }
    const qint64 limit = WaveformService::instance().sources().maxDownloadBytes;
    // One byte over the limit is requested so that an oversized file shows: with a limit of 1000,
    // a file of 1000 bytes passes, while a longer one stops at 1001 and is refused.
    download(*from, 0, limit + 1, file.get(), context, [file, done, limit](Status status) {
        if (!status) {
            done(status.error());
            return;
        }
        // Pushes buffered writes out before the file is opened by name.
        file->flush();
        if (file->size() > limit) {
            done(unreadable(QStringLiteral("it is larger than %1 bytes, the most a track "
                                           "may be.")
                                .arg(limit)));
            return;
        }
        // QTemporaryFile deletes its file when destroyed, so the result carries the object along
        // with the path.
        done(LocalAudio{file->fileName(), file});
    });
}

// Writes at most maxBytes into the device and reports when the reply finishes. The device must
// outlive the transfer; callers ensure this by capturing its owner in done, which the finished
// handler holds.
void MarkerAudio::download(const QString& url,
                           qint64 from,
                           qint64 maxBytes,
                           QIODevice* into,
                           QObject* context,
                           std::function<void(Status)> done) {
    // One manager per download, gone with it.
    auto* network = new QNetworkAccessManager(this);
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    // A server that stops sending fails the read rather than holding it.
    request.setTransferTimeout(30000);
    // Range ends are inclusive, hence the -1: offset 0 with 65536 bytes asks for "bytes=0-65535".
    request.setRawHeader(
        "Range", QStringLiteral("bytes=%1-%2").arg(from).arg(from + maxBytes - 1).toLatin1());
    QNetworkReply* reply = network->get(request);
    const QPointer<QObject> guard(context);
    auto written = std::make_shared<qint64>(0);
    auto full = std::make_shared<bool>(false);
    // Under the policy set above a redirect waits for redirectAllowed(), so each target is checked
    // before it is followed; an abort here leaves full false and reaches done as an error.
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& to) {
        if (WaveformService::instance().sources().allowsRemote(to))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, into, maxBytes, written, full] {
        const QByteArray bytes = reply->read(std::max<qint64>(0, maxBytes - *written));
        *written += into->write(bytes);
        if (*written >= maxBytes) {
            // Enough: a server that ignores the range sends the rest.
            *full = true;
            // abort() makes the reply finish with a cancellation error, so full is set first to
            // let the finished handler count this as success.
            reply->abort();
        }
    });
    connect(reply,
            &QNetworkReply::finished,
            reply,
            [reply, network, guard, done, full, into, maxBytes, written] {
                reply->deleteLater();
                network->deleteLater();
                if (!guard)
                    return;
                if (!*full && reply->error() != QNetworkReply::NoError) {
                    done(unreadable(reply->errorString()));
                    return;
                }
                if (!*full) {
                    // Takes bytes still waiting in the reply, under the same cap.
                    const QByteArray rest = reply->read(std::max<qint64>(0, maxBytes - *written));
                    *written += into->write(rest);
                }
                done(Done{});
            });
}

} // namespace tc::ui
