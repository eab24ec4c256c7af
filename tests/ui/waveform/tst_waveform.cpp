// Waveforms from real decoding (Qt Multimedia on gstreamer): what a summary
// shows of generated audio, the cache across restarts, broken files, remote
// files, where audio may come from, and the view that draws a summary.

#include "audio_fixtures.h"
#include "core/waveform/waveform_cache.h"
#include "range_http_server.h"
#include "waveform/loudness_worker.h"
#include "waveform/waveform_service.h"
#include "waveform/waveform_view.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <numbers>

using tc::PeakSummary;
using tc::ui::WaveformService;
using tc::ui::WaveformSources;

namespace {

// Frames per second, and so also the number of frames written for one amplitude entry.
constexpr int kRate = 44100;

// A 16-bit stereo WAV of `seconds` per entry of `amplitudes`: a 440 Hz sine
// at that amplitude (0 is silence).
bool writeWav(const QString& path, const std::vector<double>& amplitudes) {
    QByteArray pcm;
    QDataStream out(&pcm, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    // Counts frames over the whole file, so the phase of the sine runs on from one second into the
    // next.
    qint64 n = 0;
    for (const double amplitude : amplitudes) {
        for (int i = 0; i < kRate; ++i, ++n) {
            const auto value = static_cast<qint16>(
                std::lround(amplitude * 32767 *
                            std::sin(2 * std::numbers::pi * 440 * static_cast<double>(n) / kRate)));
            // The same sample twice, once for the left channel and once for the right.
            out << value << value;
        }
    }
    QByteArray header;
    QDataStream h(&header, QIODevice::WriteOnly);
    h.setByteOrder(QDataStream::LittleEndian);
    h.writeRawData("RIFF", 4);
    // 36 is the rest of the 44-byte header after this field. Three entries make 3 × 44,100 frames
    // of 4 bytes, or 529,200 bytes of samples, and a file of 529,244.
    h << static_cast<quint32>(36 + pcm.size());
    h.writeRawData("WAVEfmt ", 8);
    h << quint32(16) << quint16(1) << quint16(2) << quint32(kRate) << quint32(kRate * 4)
      << quint16(4) << quint16(16);
    h.writeRawData("data", 4);
    h << static_cast<quint32>(pcm.size());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(header + pcm) == header.size() + pcm.size();
}

bool settled(const QString& source) {
    // A failure counts as settled too, so waiting for a broken source ends early. Callers have to
    // tell the two outcomes apart themselves.
    const auto status = WaveformService::instance().status(source);
    return status == WaveformService::Status::Ready || status == WaveformService::Status::Failed;
}

} // namespace

// The cases share one service instance and one folder of files, but each gets a cache folder of
// its own. analysed() is the usual way in: it requests a source, waits until that is ready or
// failed and returns the summary. The service's counters then show how the result came about,
// since a decode, a cache hit and a refused source can otherwise look alike from outside. The
// expected counts rest on setCacheFolder() starting them again from zero, which init() does before
// each case.
class WaveformTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Numbers the cases; cache() builds the folder's name from it, so raising it moves to an empty
    // cache.
    int m_case = 0;
    // A cache folder of this case's own.
    QString cache() const { return m_dir.filePath(QStringLiteral("cache-%1").arg(m_case)); }

    static std::shared_ptr<const PeakSummary> analysed(const QString& source) {
        WaveformService::instance().request(source);
        // Waiting runs the event loop, which lets the result reach the service. A timeout returns
        // null, whereas the cases expect a source that failed to have a flat summary, so a null
        // result means that nothing came back.
        if (!QTest::qWaitFor([&] { return settled(source); }, 20'000))
            return nullptr;
        return WaveformService::instance().summary(source);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // One second of tone, one of silence and one of tone. Most cases read this file, so it has
        // to stay unchanged in the folder.
        QVERIFY(writeWav(path(QStringLiteral("gap.wav")), {0.5, 0, 0.5}));
    }
    // The test's folder is where the app would keep its files.
    static WaveformSources sourcesIn(const QString& folder) {
        WaveformSources sources;
        sources.localFolders = {folder};
        return sources;
    }

    // Runs before each test function and each data row. Sources and user are set again as well,
    // because some cases replace them and the service outlives the case.
    void init() {
        ++m_case;
        WaveformService::instance().setCacheFolder(cache());
        WaveformService::instance().setSources(sourcesIn(m_dir.path()));
        WaveformService::instance().setCurrentUid([] { return QStringLiteral("me"); });
    }
    // The service is a single instance that outlives the test object, so it is shut down here,
    // while main's application object still exists.
    void cleanupTestCase() { WaveformService::instance().shutDown(); }

    void aSilentMiddleSecondShowsAsSilenceBetweenTheTone() {
        const auto summary = analysed(path(QStringLiteral("gap.wav")));
        QVERIFY(summary);
        QVERIFY(!summary->isFlat());
        QVERIFY2(std::abs(summary->durationMs - 3000) <= 30,
                 qPrintable(QString::number(summary->durationMs)));
        const auto& level = summary->levels.front();
        const auto buckets = static_cast<int>(level.max.size());
        int checked = 0;
        for (int b = 0; b < buckets; ++b) {
            // The middle of the bucket in seconds. With 300 buckets, number 150 lies at 1.505 s,
            // inside the silence, while number 100 lies at 1.005 s and is skipped as too close to
            // an edge.
            const double at = (b + 0.5) / buckets * 3; // seconds
            if (std::abs(at - 1) < 0.05 || std::abs(at - 2) < 0.05)
                continue; // the edges of the gap
            const auto i = static_cast<size_t>(b);
            if (at > 1 && at < 2) {
                QVERIFY2(std::abs(level.max[i]) <= 1 && std::abs(level.min[i]) <= 1,
                         qPrintable(QStringLiteral("bucket %1 at %2 s").arg(b).arg(at)));
            } else {
                // Half of full scale is 64 on a scale that ends at 128, and the sine swings
                // equally far both ways, so the lowest value is near -64.
                QVERIFY2(std::abs(level.max[i] - 64) <= 3 && std::abs(level.min[i] + 64) <= 3,
                         qPrintable(QStringLiteral("bucket %1 at %2 s: %3..%4")
                                        .arg(b)
                                        .arg(at)
                                        .arg(level.min[i])
                                        .arg(level.max[i])));
            }
            ++checked;
        }
        // The skipped edges cover 0.2 of 3 seconds, about 7 percent, so more than nine tenths must
        // have been checked. This also fails if the level has no buckets at all.
        QVERIFY(checked > buckets * 9 / 10);
        QCOMPARE(WaveformService::instance().decodesRun(), 1);
    }

    void aRestartFindsTheSummaryInTheCacheWithoutDecoding() {
        const auto first = analysed(path(QStringLiteral("gap.wav")));
        QVERIFY(first);
        QCOMPARE(WaveformService::instance().decodesRun(), 1);
        // A restart: the same cache folder, nothing known in memory.
        WaveformService::instance().setCacheFolder(cache());
        const auto again = analysed(path(QStringLiteral("gap.wav")));
        QVERIFY(again);
        QCOMPARE(*again, *first);
        // The same content under another name is the same analysis.
        QVERIFY(QFile::copy(path(QStringLiteral("gap.wav")), path(QStringLiteral("copy.wav"))));
        // Asked for as a file: URL this time, so both forms of a local source are covered.
        QVERIFY(analysed(QUrl::fromLocalFile(path(QStringLiteral("copy.wav"))).toString()));
        QCOMPARE(WaveformService::instance().decodesRun(), 0);
        // The repeated request and the copy both finished, each from the stored summary.
        QCOMPARE(WaveformService::instance().analysesFinished(), 2);
    }

    void brokenSourcesGiveAFlatLineAndNoCrash_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addRow("noise named mp3")
            << QStringLiteral("noise.mp3") << QByteArray(40'000, '\x5a');
        // The length is given because the bytes contain zeros, at which a plain literal would end.
        // What is left is the 12-byte start of a WAV with neither format nor samples.
        QTest::addRow("truncated wav header")
            << QStringLiteral("cut.wav") << QByteArray("RIFF\x10\0\0\0WAVE", 12);
        QTest::addRow("empty file") << QStringLiteral("empty.aac") << QByteArray();
        // The dash marks a file that is not to be created, which keeps this row apart from the one
        // with an empty file.
        QTest::addRow("missing file") << QStringLiteral("missing.wav") << QByteArray("-");
    }
    void brokenSourcesGiveAFlatLineAndNoCrash() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        if (content != "-") {
            // The file closes at the end of this block, so its content is on disk before the
            // analysis starts.
            QFile file(path(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const auto summary = analysed(path(name));
        // A failed source still has a summary, a flat one, so a caller has something to draw; the
        // status is what tells it from real silence.
        QVERIFY(summary);
        QVERIFY(summary->isFlat());
        QCOMPARE(WaveformService::instance().status(path(name)), WaveformService::Status::Failed);
        // The next source is still analysed.
        QVERIFY(analysed(path(QStringLiteral("gap.wav"))));
    }

    void compressedFormatsAreDecoded_data() {
        QTest::addColumn<QString>("name");
        QTest::addRow("mp3") << QStringLiteral("tone.mp3");
        QTest::addRow("aac") << QStringLiteral("tone.aac");
        QTest::addRow("m4a") << QStringLiteral("tone.m4a");
    }
    void compressedFormatsAreDecoded() {
        QFETCH(QString, name);
        // Without the program the case is skipped, not failed, as there would be nothing to
        // decode.
        if (!tc::test::haveProgram(QStringLiteral("ffmpeg")))
            QSKIP("ffmpeg makes the compressed test audio; install it (scripts/dev.sh does)");
        QCOMPARE(tc::test::makeTone(path(name), 440, 2), QString());
        const auto summary = analysed(path(name));
        QVERIFY(summary);
        QVERIFY2(!summary->isFlat(), qPrintable(name));
        // Wider than for the WAV, because these formats store whole frames and the encoders pad
        // the start and end.
        QVERIFY2(std::abs(summary->durationMs - 2000) <= 100,
                 qPrintable(QString::number(summary->durationMs)));
        // The tone is loud in the middle of the file.
        const auto& level = summary->levels.back();
        // A loose lower bound in the middle bucket: lossy coding changes the exact peak, so this
        // asks only for clear sound.
        QVERIFY2(level.max[level.max.size() / 2] > 20,
                 qPrintable(QString::number(level.max[level.max.size() / 2])));
    }

    // A 1 kHz sine in both channels reads as its level in dBFS.
    void soxTonesMeasureTheirLoudness_data() {
        QTest::addColumn<double>("lufs");
        QTest::addRow("-30 LUFS") << -30.0;
        QTest::addRow("-20 LUFS") << -20.0;
        QTest::addRow("-10 LUFS") << -10.0;
    }
    void soxTonesMeasureTheirLoudness() {
        QFETCH(double, lufs);
        if (!tc::test::haveProgram(QStringLiteral("sox")))
            QSKIP("sox makes the test audio; install it (scripts/dev.sh does)");
        // The sign is turned, so -20 gives "level20.wav" and each row has a file of its own.
        const QString file = path(QStringLiteral("level%1.wav").arg(-lufs));
        QCOMPARE(tc::test::makeSynth(file,
                                     2,
                                     {QStringLiteral("sine"), QStringLiteral("1000")},
                                     {QStringLiteral("gain"), QString::number(lufs)}),
                 QString());
        const auto summary = analysed(file);
        QVERIFY(summary && summary->loudness);
        // The gain in dB is also the expected reading, for the loudness as well as for the true
        // peak, so both are compared with the same number.
        QVERIFY2(std::abs(summary->loudness->integratedLufs - lufs) <= 0.5,
                 qPrintable(QString::number(summary->loudness->integratedLufs)));
        QVERIFY2(std::abs(summary->loudness->truePeakDbtp - lufs) <= 0.2,
                 qPrintable(QString::number(summary->loudness->truePeakDbtp)));
        // The service's own loudness lookup has to agree with the summary, and one decode has to
        // be enough for outline and loudness together.
        QCOMPARE(WaveformService::instance().loudness(file), summary->loudness);
        QCOMPARE(WaveformService::instance().decodesRun(), 1);
    }

    // The loudness thread measures exactly what a meter fed directly does,
    // in order, float and 16-bit alike, however many buffers wait; one
    // dropped with buffers still queued goes without hanging.
    void theLoudnessThreadMeasuresWhatADirectMeterDoes() {
        constexpr int kRate = 44100;
        constexpr size_t kFrames = 441; // 10 ms
        // 300 buffers of 441 frames are 132,300 frames, which is 3 s.
        constexpr size_t kBuffers = 300;
        // 3 s, louder half way: out of order, it would measure otherwise
        // (gating is by 400 ms blocks). Made first, so that the buffers are
        // added faster than they are measured.
        std::vector<float> floats(kBuffers * 2 * kFrames);
        std::vector<qint16> ints(floats.size());
        // Counts frames, not samples: there are 264,600 samples, so a quarter of that, frame
        // 66,150, is where the tone turns louder at 1.5 s.
        for (size_t i = 0; i < floats.size() / 2; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double v =
                (i < floats.size() / 4 ? 0.01 : 0.5) * std::sin(2 * std::numbers::pi * 997 * t);
            floats[2 * i] = floats[2 * i + 1] = static_cast<float>(v);
            ints[2 * i] = ints[2 * i + 1] = static_cast<qint16>(std::lround(v * 32767));
        }
        // Generic, so that the worker and the plain meter get exactly the same calls. Even buffers
        // go in as floats and odd ones as 16-bit. Buffer 3 begins at sample 2,646, which is frame
        // 1,323 or 30 ms.
        const auto feed = [&](auto& meter) {
            for (size_t b = 0; b < kBuffers; ++b) {
                if (b % 2 == 0)
                    meter.addFloat(floats.data() + b * 2 * kFrames, kFrames, 2, kRate);
                else
                    meter.addInt16(ints.data() + b * 2 * kFrames, kFrames, 2, kRate);
            }
        };
        tc::ui::LoudnessWorker worker;
        feed(worker);
        tc::LoudnessMeter direct;
        feed(direct);
        const auto expected = direct.finish();
        // Checked on its own, because two missing results would also compare equal below.
        QVERIFY(expected);
        // No tolerance is needed: the same samples in the same order have to give the same
        // figures.
        QCOMPARE(worker.finish(), expected);

        // Destroyed without a call to finish(), so the destructor itself has to end the thread
        // while buffers may still wait.
        auto dropped = std::make_unique<tc::ui::LoudnessWorker>();
        feed(*dropped);
        dropped.reset();
    }

    // A summary the previous version stored (no loudness) shows at once,
    // without decoding; the loudness is measured by one decode and stored
    // with it, so the next start decodes nothing.
    void anEarlierVersionsSummaryShowsAtOnceAndGetsItsLoudnessOnce() {
        const QString file = path(QStringLiteral("gap.wav"));
        const auto current = analysed(file);
        QVERIFY(current && current->loudness);
        // The same outline as the previous version wrote it, in a new cache.
        PeakSummary old = *current;
        old.loudness.reset();
        QByteArray bytes = old.encode();
        // Turns the current encoding into the earlier one: the version byte is set back to 1, and
        // the last byte, which that form does not have, is cut off.
        bytes[4] = 1;
        bytes.chop(1);
        const QString key = *tc::WaveformCache::keyOfFile(file);
        // Moves to a new folder, since the one used so far already holds this file's summary with
        // its loudness. The name below has to match the one the cache looks for, the key followed
        // by ".peaks".
        ++m_case;
        QVERIFY(QDir().mkpath(cache()));
        QFile stored(QDir(cache()).filePath(key + QStringLiteral(".peaks")));
        QVERIFY(stored.open(QIODevice::WriteOnly) && stored.write(bytes) == bytes.size());
        // Closing flushes the buffered bytes, so the service finds the complete file when it reads
        // the folder.
        stored.close();
        auto& service = WaveformService::instance();
        service.setCacheFolder(cache());
        std::shared_ptr<const PeakSummary> firstShown;
        // Stays at -1 if the summary is never shown, which cannot be mistaken for the 0 expected
        // below.
        int decodesWhenShown = -1;
        const auto watch =
            connect(&service, &WaveformService::changed, this, [&](const QString& s) {
                // Keeps the first ready state only. A later change, when the loudness arrives,
                // must not overwrite it, or the checks below would look at the finished summary.
                if (s == file && !firstShown &&
                    service.status(s) == WaveformService::Status::Ready) {
                    firstShown = service.summary(s);
                    decodesWhenShown = service.decodesRun();
                }
            });
        service.request(file);
        // Waits for the loudness and not for the status, because the stored outline makes the
        // source ready before anything is measured.
        QTRY_VERIFY_WITH_TIMEOUT(service.loudness(file).has_value(), 20'000);
        // The lambda refers to local variables and the service outlives this function, so the
        // connection has to end here.
        disconnect(watch);
        QVERIFY(firstShown);
        QCOMPARE(firstShown->levels, old.levels);
        QVERIFY(!firstShown->loudness);
        QCOMPARE(decodesWhenShown, 0);
        QCOMPARE(service.decodesRun(), 1);
        QCOMPARE(service.loudness(file), current->loudness);
        // The decode adds the loudness and leaves the outline as it was stored.
        QCOMPARE(service.summary(file)->levels, old.levels);
        // Stored in the current version: a restart decodes nothing.
        service.setCacheFolder(cache());
        const auto again = analysed(file);
        QVERIFY(again);
        QCOMPARE(*again, *current);
        QCOMPARE(service.decodesRun(), 0);
    }

    void aRemoteFileIsDownloadedThenAnalysed() {
        tc::test::RangeHttpServer server(m_dir.path());
        QVERIFY(server.listen());
        WaveformSources sources = sourcesIn(m_dir.path());
        // The server's root is the allowed base, so both addresses below may be fetched and the
        // second fails because there is no such file.
        sources.remoteBases = {QUrl(server.urlOf(QString()))};
        WaveformService::instance().setSources(sources);
        const auto summary = analysed(server.urlOf(QStringLiteral("gap.wav")));
        QVERIFY(summary);
        QVERIFY(!summary->isFlat());
        // A failed download ends like a broken file, with a flat summary and not with null.
        const auto missing = analysed(server.urlOf(QStringLiteral("absent.wav")));
        QVERIFY(missing && missing->isFlat());
    }

    // A track's URL and path are whatever its writer put there: only the
    // storage's (and the proxy's) addresses are fetched and only the app's
    // own files read; anything else is a flat line with no request made.
    void aSourceOutsideTheAllowedOnesIsNeitherFetchedNorRead() {
        tc::test::RangeHttpServer storage(m_dir.path());
        // Serves the same folder as the storage, so it could deliver gap.wav. A failure for its
        // address therefore comes from the refusal and not from a missing file.
        tc::test::RangeHttpServer elsewhere(m_dir.path());
        QVERIFY(storage.listen() && elsewhere.listen());
        QTemporaryDir outside;
        const QString foreign = outside.filePath(QStringLiteral("secret.wav"));
        // A copy of a file that decodes well, so a failure can only be due to where it lies.
        QVERIFY(QFile::copy(path(QStringLiteral("gap.wav")), foreign));
        const QString link = path(QStringLiteral("link-out.wav"));
        // The link itself is inside the allowed folder and its target is not, so comparing the
        // path as written would not be enough.
        QVERIFY(QFile::link(foreign, link));
        WaveformSources sources = sourcesIn(m_dir.path());
        // The base includes a path, so being on the right host is not sufficient. In the climbing
        // case the four ".." undo its four folders and lead to /gap.wav, which this server does
        // have.
        const QString base = storage.urlOf(QStringLiteral("v0/b/bucket/o/"));
        sources.remoteBases = {QUrl(base)};
        WaveformService::instance().setSources(sources);
        struct Case {
            const char* name;
            QString source;
            bool allowed;
        };
        const QString storageRoot = storage.urlOf(QString());
        const std::vector<Case> cases = {
            {"another host", elsewhere.urlOf(QStringLiteral("gap.wav")), false},
            {"the storage's host outside its objects",
             storage.urlOf(QStringLiteral("gap.wav")),
             false},
            {"climbing out of the objects", base + QStringLiteral("../../../../gap.wav"), false},
            {"with a user name",
             QString(base).replace(QStringLiteral("http://"), QStringLiteral("http://me@")) +
                 QStringLiteral("x.wav"),
             false},
            {"a local file elsewhere", foreign, false},
            {"a file: URL elsewhere", QUrl::fromLocalFile(foreign).toString(), false},
            {"a link out of the app's folder", link, false},
            {"another scheme", QStringLiteral("ftp://127.0.0.1/gap.wav"), false},
            {"the app's own file", path(QStringLiteral("gap.wav")), true},
        };
        for (const Case& c : cases) {
            const auto summary = analysed(c.source);
            QVERIFY2(summary, c.name);
            QCOMPARE(WaveformService::instance().status(c.source),
                     c.allowed ? WaveformService::Status::Ready : WaveformService::Status::Failed);
        }
        // Refusal has to come before any request. The storage's count is 0 as well, because none
        // of the remote addresses in the table is allowed; the one decode is for the app's own
        // file.
        QCOMPARE(elsewhere.requests().size(), 0);
        QCOMPARE(storage.requests().size(), 0);
        QCOMPARE(WaveformService::instance().decodesRun(), 1);
    }

    // The local file a track names is read only for a track the signed-in
    // user created from that file on this machine, and still there.
    void theLocalFileIsOnlyUsedForThisUsersOwnUploadFromHere() {
        auto& service = WaveformService::instance();
        const QString url = QStringLiteral("https://storage.example.com/v0/b/b/o/a.wav?token=t");
        const QString file = path(QStringLiteral("gap.wav"));
        const QString gone = path(QStringLiteral("gone.wav"));
        QVERIFY(QFile::copy(file, gone));
        service.rememberUpload(QStringLiteral("me"), url, file);
        // Remembered while the file is there and removed afterwards, so this entry is known but
        // its file is gone.
        service.rememberUpload(QStringLiteral("me"), url + QLatin1Char('2'), gone);
        QVERIFY(QFile::remove(gone));
        service.rememberUpload(QStringLiteral("other"), url + QLatin1Char('3'), file);
        struct Case {
            const char* name;
            QString url;
            QString sourceFile;
            QString createdBy;
            bool local;
        };
        const QString me = QStringLiteral("users/me");
        // Apart from the first case, each one breaks at least one condition: the creator, the
        // address, the path or the file's presence.
        const std::vector<Case> cases = {
            {"my upload from here", url, file, me, true},
            {"created by another user", url, file, QStringLiteral("users/other"), false},
            {"another user's upload from here",
             url + QLatin1Char('3'),
             file,
             QStringLiteral("users/other"),
             false},
            {"not uploaded from here",
             QStringLiteral("https://storage.example.com/x"),
             file,
             me,
             false},
            {"another path than the one uploaded",
             url,
             path(QStringLiteral("copy.wav")),
             me,
             false},
            {"uploaded from a file that is gone", url + QLatin1Char('2'), gone, me, false},
            {"no creator", url, file, QString(), false},
            {"no URL", QString(), file, me, false},
        };
        // The second round runs after the cache folder has been set again, so its answers have to
        // come from what was stored and not from memory.
        for (int restart = 0; restart < 2; ++restart) {
            for (const Case& c : cases) {
                const QString chosen = service.sourceFor(c.url, c.sourceFile, c.createdBy);
                // Whenever a condition fails the track's URL comes back unchanged, even when it is
                // empty.
                QVERIFY2(chosen == (c.local ? c.sourceFile : c.url),
                         qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.name), chosen)));
            }
            service.setCacheFolder(cache()); // what was uploaded here is kept
        }
        // With nobody signed in, even the entry that was local above falls back to its URL.
        service.setCurrentUid([] { return QString(); });
        QCOMPARE(service.sourceFor(url, file, me), url);
    }

    // A download stops once it passes the largest file the storage takes.
    void aDownloadPastTheSizeLimitStops_data() {
        QTest::addColumn<qint64>("spare"); // the limit less the file's size
        QTest::addColumn<bool>("ready");
        QTest::addRow("one byte over") << qint64{-1} << false;
        QTest::addRow("far over") << qint64{-400'000} << false;
        QTest::addRow("exactly the limit") << qint64{0} << true;
    }
    void aDownloadPastTheSizeLimitStops() {
        QFETCH(qint64, spare);
        QFETCH(bool, ready);
        tc::test::RangeHttpServer server(m_dir.path());
        QVERIFY(server.listen());
        WaveformSources sources = sourcesIn(m_dir.path());
        sources.remoteBases = {QUrl(server.urlOf(QString()))};
        // gap.wav has 529,244 bytes, so the rows give limits of 529,243, 129,244 and 529,244. The
        // last one shows that a file exactly at the limit is still taken.
        sources.maxDownloadBytes = QFileInfo(path(QStringLiteral("gap.wav"))).size() + spare;
        WaveformService::instance().setSources(sources);
        const QString url = server.urlOf(QStringLiteral("gap.wav"));
        QVERIFY(analysed(url));
        QCOMPARE(WaveformService::instance().status(url),
                 ready ? WaveformService::Status::Ready : WaveformService::Status::Failed);
        // A download that was stopped never reaches the decoder.
        QCOMPARE(WaveformService::instance().decodesRun(), ready ? 1 : 0);
    }

    void theViewDrawsOneColumnPerPixelOrAFlatLine() {
        QQuickView window;
        window.resize(400, 60);
        // Declared after the window, so it is destroyed first, while its parent item still exists.
        tc::ui::WaveformView view(window.contentItem());
        view.setSize(QSizeF(300, 40));
        // Made in C++ and not by a QML engine, so the two calls an engine would make around
        // setting properties are made by hand.
        static_cast<QQmlParserStatus&>(view).classBegin();
        static_cast<QQmlParserStatus&>(view).componentComplete();
        view.setSource(path(QStringLiteral("gap.wav")));
        window.show();
        // The scene is drawn only once the window is exposed, so without this the column count
        // could stay at 0.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(view.ready(), 20'000);
        // Follows the view's width of 300, not the window's 400. It is polled because drawing
        // happens in a later frame than the one that makes the view ready.
        QTRY_COMPARE(view.drawnColumns(), 300);
        // Played part: clamped, and NaN is none.
        view.setProgress(2);
        QCOMPARE(view.progress(), 1.0);
        view.setProgress(std::nan(""));
        QCOMPARE(view.progress(), 0.0);

        QFile broken(path(QStringLiteral("view.mp3")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(QByteArray(1000, '\x01'));
        // Written out before the view is pointed at it, or the analysis could find an empty file.
        broken.close();
        view.setSource(path(QStringLiteral("view.mp3")));
        QTRY_VERIFY_WITH_TIMEOUT(view.failed(), 20'000);
        QVERIFY(!view.ready());
        // The columns of the earlier source have to go, so that a failed one does not keep showing
        // another file's outline.
        QTRY_COMPARE(view.drawnColumns(), 0);
    }
};

int main(int argc, char* argv[]) {
    // A GUI application is needed because one case opens a window. The test object is made after
    // it and so goes first, taking its temporary folder with it.
    QGuiApplication app(argc, argv);
    WaveformTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_waveform.moc"
