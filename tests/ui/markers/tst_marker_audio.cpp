// The audio side of marker export and import, on the real decoders:
// - a WAV copy with cue points still plays, in the app's player (heard on a
//   private PulseAudio null sink), in gst-launch-1.0 and for `sox --i`; its
//   audio is the source's byte for byte and its cue points sit on the
//   samples the markers name;
// - an MP3 from the LAME encoder: a marker placed on a click as the app's
//   decoder (gstreamer, through Qt Multimedia) gives it is exported where a
//   decoder that honours the LAME header has the click, and lands on the
//   same decoded sample when imported back;
// - a remote track's header is read in byte ranges, its file downloaded,
//   and neither from a place the app does not read from.
#include "audio_fixtures.h"
#include "core/app/lk_app_state.h"
#include "core/app/tunecrate_controller.h"
#include "core/markers/label_track.h"
#include "core/markers/marker_export.h"
#include "core/markers/marker_import.h"
#include "core/markers/mp3_gapless.h"
#include "core/markers/wav_markers.h"
#include "core/records/markers_record.h"
#include "markers/marker_audio.h"
#include "monitor_recorder.h"
#include "player/audio_playback.h"
#include "pulse_audio_server.h"
#include "range_http_server.h"
#include "tone_analysis.h"
#include "waveform/waveform_service.h"

#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <cmath>
#include <memory>

// Links the statically built QML module into this program, so that the view the WAV test writes
// can say "import Tunecrate".
Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using namespace tc::markers;

namespace {

// Seconds and sample numbers are converted with this rate throughout, and clicks.wav is written at
// it. Asking the decoder for the same rate makes an index into the decoded samples comparable with
// a placed click.
constexpr int kRate = 44100;

QStringList qmlWarnings;
QtMessageHandler previousHandler = nullptr;
// Keeps messages above debug and info level that mention a path of the app's own QML module, for
// cleanup() to fail on. What is filtered out here still reaches the previous handler, so the test
// log loses nothing.
void recordWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg &&
        message.contains(QLatin1String("qrc:/Tunecrate")))
        qmlWarnings << message;
    previousHandler(type, context, message);
}

// An exit code of -1 stands for a program that could not be started, crashed or ran out of time,
// so comparing with 0 covers those cases too.
struct Run {
    int exitCode = -1;
    QString output;
};

Run run(const QString& program, const QStringList& arguments) {
    QProcess process;
    // Merging stderr into stdout puts a tool's error text into the output that a failing check
    // prints.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // This is false after 60 seconds, and also when the program never started. Leaving early
    // destroys the QProcess, which kills a process still running.
    if (!process.waitForFinished(60'000))
        return {-1, QStringLiteral("did not finish")};
    // exitCode() means something only after a normal exit, so a crash is mapped to -1 here.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAll())};
}

// A marker record at `seconds` on the app's timeline.
tc::MarkersRecord marker(double seconds, const QString& note) {
    return tc::MarkersRecord(
        tc::DocumentReference(QStringLiteral("tracks/T/markers/M%1").arg(seconds)),
        {{QStringLiteral("timeline_location_in_seconds_as_double"), tc::Value(seconds)},
         {QStringLiteral("note_as_markdown"), tc::Value(note)}});
}

// The mono 16-bit samples of `path` as the app's decoder gives them.
std::vector<qint16> decodeAsTheAppDoes(const QString& path) {
    // The decoder reports through signals, so the function runs the event loop until it ends. On
    // an error or after 30 seconds it returns what has arrived so far; a caller sees a failed
    // decode as too few samples.
    std::vector<qint16> samples;
    QAudioDecoder decoder;
    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Int16);
    format.setSampleRate(kRate);
    format.setChannelCount(1);
    // The format has to be fixed before start(): the buffers are read as qint16 below, and any
    // other sample type would be misread. With one channel, sampleCount() is also the number of
    // frames.
    decoder.setAudioFormat(format);
    bool done = false;
    QObject::connect(&decoder, &QAudioDecoder::bufferReady, [&] {
        const QAudioBuffer buffer = decoder.read();
        const qint16* data = buffer.constData<qint16>();
        samples.insert(samples.end(), data, data + buffer.sampleCount());
    });
    QObject::connect(&decoder, &QAudioDecoder::finished, [&] { done = true; });
    // An error ends the wait as well; without this an unreadable file would use up the full 30
    // seconds.
    QObject::connect(&decoder,
                     qOverload<QAudioDecoder::Error>(&QAudioDecoder::error),
                     [&](QAudioDecoder::Error) { done = true; });
    decoder.setSource(QUrl::fromLocalFile(path));
    decoder.start();
    (void)QTest::qWaitFor([&] { return done; }, 30'000);
    return samples;
}

// The sample of each click: the loudest sample of each stretch above a
// third of full scale.
std::vector<qint64> clicks(const std::vector<qint16>& samples) {
    std::vector<qint64> found;
    for (size_t i = 0; i < samples.size(); ++i) {
        // The threshold is 10000 of 32767. The clicks are written at 30000, which leaves room for
        // the level an MP3 encoder takes off a single-sample peak.
        if (std::abs(samples[i]) < 10000)
            continue;
        // A lossy codec spreads a click over neighbouring samples, so the first loud one need not
        // be the click itself. The loudest within 200 samples is taken, and of equally loud ones
        // the first.
        size_t peak = i;
        for (size_t j = i; j < samples.size() && j < i + 200; ++j) {
            if (std::abs(samples[j]) > std::abs(samples[peak]))
                peak = j;
        }
        found.push_back(static_cast<qint64>(peak));
        // Together with the loop's own increment the search resumes 2001 samples after the click's
        // onset, so its ringing is not counted again. Clicks nearer than that would merge; the
        // test's are at least 43850 samples apart.
        i += 2000;
    }
    return found;
}

} // namespace

// Runs against the audio server that main() starts. A missing server skips just the playback part
// at the end of the WAV test; the checks on files, tools and the decoder do not depend on it.
class MarkerAudioTest : public QObject {
    Q_OBJECT

public:
    explicit MarkerAudioTest(QString noAudioServer) : m_noAudioServer(std::move(noAudioServer)) {}

private:
    // Empty when the audio server is up, otherwise the reason it is not, which becomes the skip
    // message.
    QString m_noAudioServer;
    // Holds the files the tests write and is deleted along with the test object.
    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase() {
        // A skip in initTestCase skips the test functions too, so none of them has to look for
        // these programs again.
        if (!tc::test::haveProgram(QStringLiteral("sox")) ||
            !tc::test::haveProgram(QStringLiteral("ffmpeg")))
            QSKIP("sox and ffmpeg make the test audio; install them (scripts/dev.sh does)");
        QQuickStyle::setStyle(QStringLiteral("Material"));
        // Installed while the test run is under way, so the handler put aside is the test
        // library's, and forwarded messages still appear in its log.
        previousHandler = qInstallMessageHandler(recordWarnings);
        QVERIFY(m_dir.isValid());
        tc::TunecrateController::createAndRegister();
    }
    void cleanup() {
        // Playback is shut down first, so a warning raised while it stops is on the list by the
        // time the list is checked.
        tc::ui::AudioPlayback::instance().shutDown();
        QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
    }

    void theWavCopyPlaysAndHoldsItsCuePointsWhereTheMarkersAre() {
        const QString source = path(QStringLiteral("tone.wav"));
        const QString copy = path(QStringLiteral("tone with markers.wav"));
        QCOMPARE(tc::test::makeTone(source, 440, 2), QString());
        QFile original(source);
        QVERIFY(original.open(QIODevice::ReadOnly));
        // Kept to show afterwards that the export left the source alone, and to compare the audio
        // chunks of both files.
        const QByteArray before = original.readAll();
        original.close();
        // Two seconds hold samples 0 to 88199, so the last one is at 88199 / 44100 s. A marker at
        // 2.0 s would name sample 88200, one past the end.
        const double last = (2.0 * kRate - 1) / kRate;
        const tc::Status saved =
            saveWavCopy(source,
                        copy,
                        {{0.0, QStringLiteral("Start")},
                         {0.5, QStringLiteral("Half a second")},
                         {last, QStringLiteral("The last sample\nof the take")}});
        QVERIFY2(saved.ok(), qPrintable(saved ? QString() : saved.error().message));

        // The source is untouched; the copy's audio is the source's.
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(original.readAll(), before);
        QFile exported(copy);
        QVERIFY(exported.open(QIODevice::ReadOnly));
        const QByteArray bytes = exported.readAll();
        // A RIFF chunk is a four-byte id, a four-byte little-endian size and then the content. The
        // size is therefore read 4 bytes after the id, and 8 + dataSize bytes span the whole
        // chunk, header included.
        const qsizetype data = before.indexOf("data");
        const quint32 dataSize = qFromLittleEndian<quint32>(before.constData() + data + 4);
        QCOMPARE(bytes.mid(bytes.indexOf("data"), 8 + dataSize), before.mid(data, 8 + dataSize));

        // The cue chunk, read byte by byte: three points at these frames.
        const qsizetype cue = bytes.indexOf("cue ");
        QVERIFY(cue > 0);
        // The number of points follows the chunk's id and size, hence the offset of 8.
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + cue + 8), 3u);
        QList<quint32> frames;
        // The points start 12 bytes into the chunk and take 24 bytes each; the sample offset is
        // the last four of them. For the second point that is 12 + 24 + 20 = 56.
        for (int i = 0; i < 3; ++i)
            frames << qFromLittleEndian<quint32>(bytes.constData() + cue + 12 + 24 * i + 20);
        // At 44100 samples a second the markers at 0 s, 0.5 s and the last sample give 0, 22050
        // and 88199.
        QCOMPARE(frames, (QList<quint32>{0, kRate / 2, 2 * kRate - 1}));
        // The explicit length of 28 makes the closing zero byte part of the search: 27 characters
        // of text, line break included, and the terminator. Without it the array would end before
        // the zero and a missing terminator would go unnoticed.
        QVERIFY(bytes.contains(QByteArray("The last sample\nof the take\0", 28)));

        // sox and gstreamer read it.
        const Run sox = run(QStringLiteral("sox"), {QStringLiteral("--i"), copy});
        QVERIFY2(sox.exitCode == 0, qPrintable(sox.output));
        // 2 s at 44100 a second are 88200 samples, so the added chunks were not counted as audio.
        QVERIFY2(sox.output.contains(QStringLiteral("00:00:02.00 = 88200 samples")),
                 qPrintable(sox.output));
        // decodebin has to recognise and decode the file by itself, and fakesink throws the sound
        // away, so this check needs no audio device.
        const Run gst = run(QStringLiteral("gst-launch-1.0"),
                            {QStringLiteral("-q"),
                             QStringLiteral("filesrc"),
                             QStringLiteral("location=") + copy,
                             QStringLiteral("!"),
                             QStringLiteral("decodebin"),
                             QStringLiteral("!"),
                             QStringLiteral("audioconvert"),
                             QStringLiteral("!"),
                             QStringLiteral("fakesink")});
        QVERIFY2(gst.exitCode == 0, qPrintable(gst.output));

        // The app's player plays it: 2 s of 440 Hz on the null sink.
        if (!m_noAudioServer.isEmpty())
            QSKIP(qPrintable(QStringLiteral("No audio server: ") + m_noAudioServer));
        QQuickView view;
        // The module is compiled into the program's resources, and the engine looks for imports
        // there only once this path is added.
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        const QString qml = path(QStringLiteral("view.qml"));
        QFile out(qml);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The view is written at run time because the address of the copy is known only now.
        out.write(QStringLiteral("import QtQuick\nimport Tunecrate\nLoomkitAudioPlayer {\n"
                                 "    objectName: \"card\"; width: 420; trackId: \"T\"\n"
                                 "    title: \"Take\"; storedDurationSeconds: 2\n"
                                 "    audioUrl: \"%1\"\n}\n")
                      .arg(QUrl::fromLocalFile(copy).toString())
                      .toUtf8());
        // Closing flushes the text to disk before the engine loads it.
        out.close();
        view.setSource(QUrl::fromLocalFile(qml));
        view.show();
        // The root object is null when the QML failed to load, so this check guards the uses of it
        // below.
        QVERIFY(QTest::qWaitForWindowExposed(&view) && view.rootObject());
        // The signal belongs to a QML component, so it is named by string. Watching starts before
        // playback, so the end cannot be missed.
        QSignalSpy ended(view.rootObject(), SIGNAL(audioFinished()));
        tc::test::MonitorRecorder recorder(tc::test::PulseAudioServer::monitorSource());
        // Recording starts before the player does; otherwise the beginning of the tone would be
        // cut off and its length come out short.
        QVERIFY(recorder.start());
        QMetaObject::invokeMethod(view.rootObject(), "playOrPause");
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 15'000);
        // Sound still on its way through the server when the player reports its end is recorded as
        // well.
        QTest::qWait(300);
        recorder.stop();
        const auto tones = tc::test::tonesOnly(
            tc::test::toneSegments(recorder.samples(), tc::test::MonitorRecorder::kRate, {440}));
        // Exactly one tone means it was heard once and in one piece.
        QVERIFY2(tones.size() == 1, qPrintable(tc::test::describe(tones)));
        // Between 1850 and 2150 ms is accepted, as the recording is timed on a running audio
        // server.
        QVERIFY2(std::abs(tones.front().lengthMs - 2000) <= 150,
                 qPrintable(tc::test::describe(tones)));
    }

    // Two sample counts are kept apart here: `placed` is where the clicks lie in the recording,
    // `decoded` is where the app hears them, later by the lead-in. Export has to turn the second
    // into the first and import has to turn it back.
    void anMp3MarkerLandsOnTheSameSampleAfterExportAndImport() {
        // Three clicks in silence, at known samples, encoded by LAME.
        const std::vector<qint64> placed{22050, 66150, 110000};
        // Three seconds of mono silence at two bytes a sample, 264600 bytes. A click at sample
        // 22050 therefore goes to byte 44100.
        QByteArray pcm(3 * kRate * 2, '\0');
        for (const qint64 at : placed)
            qToLittleEndian<qint16>(30000, pcm.data() + at * 2);
        const QString wav = path(QStringLiteral("clicks.wav"));
        const QString mp3 = path(QStringLiteral("clicks.mp3"));
        {
            // The enclosing braces close the file, and so flush it, before ffmpeg opens it.
            QFile file(wav);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QByteArray header("RIFF");
            // RIFF numbers are little-endian whatever the host's byte order, hence these helpers.
            const auto le32 = [](quint32 v) {
                QByteArray b(4, '\0');
                qToLittleEndian(v, b.data());
                return b;
            };
            const auto le16 = [](quint16 v) {
                QByteArray b(2, '\0');
                qToLittleEndian(v, b.data());
                return b;
            };
            // The RIFF size leaves out its own 8 bytes of the 44-byte header, so it is 36 plus the
            // audio: 264636 here. The format fields say PCM, one channel, 88200 bytes a second, 2
            // bytes a frame and 16 bits a sample.
            header += le32(static_cast<quint32>(36 + pcm.size())) + "WAVEfmt " + le32(16) +
                      le16(1) + le16(1) + le32(kRate) + le32(kRate * 2) + le16(2) + le16(16) +
                      "data" + le32(static_cast<quint32>(pcm.size()));
            file.write(header + pcm);
        }
        const Run encode = run(QStringLiteral("ffmpeg"),
                               {QStringLiteral("-loglevel"),
                                QStringLiteral("error"),
                                QStringLiteral("-y"),
                                QStringLiteral("-i"),
                                wav,
                                QStringLiteral("-c:a"),
                                QStringLiteral("libmp3lame"),
                                mp3});
        QVERIFY2(encode.exitCode == 0, qPrintable(encode.output));

        QFile file(mp3);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto gapless = readMp3Gapless(file);
        // Without these values the timeline would have no lead-in from the file to work with, and
        // the comparisons below would test nothing about it.
        QVERIFY(gapless.has_value());
        const MarkerTimeline timeline = MarkerTimeline::forMp3(gapless);

        // Where the app's decoder puts the clicks: after the lead-in the
        // timeline accounts for.
        const std::vector<qint64> decoded = clicks(decodeAsTheAppDoes(mp3));
        QCOMPARE(decoded.size(), placed.size());
        // Rounded, because a product of doubles can land just beside the whole sample number.
        const qint64 leadIn = std::llround(timeline.leadInSeconds * kRate);
        for (size_t i = 0; i < placed.size(); ++i)
            QCOMPARE(decoded[i], placed[i] + leadIn);

        // Markers on the clicks as the app plays them, exported as labels.
        std::vector<tc::MarkersRecord> records;
        for (const qint64 at : decoded)
            records.push_back(marker(static_cast<double>(at) / kRate, QStringLiteral("click")));
        // The records are in the app's time; giving markerPoints the timeline takes the lead-in
        // off, so the file holds times of the recording itself.
        const QByteArray labels =
            markerFile(MarkerFileFormat::Labels, markerPoints(records, timeline), {}, {}).bytes;
        const auto read = readLabels(labels);
        QVERIFY(read.ok());
        QCOMPARE(read->size(), placed.size());
        // In the file they are where a decoder that honours the header has
        // the clicks: the recording's own samples (ffmpeg is such a decoder).
        const QString gaplessWav = path(QStringLiteral("clicks-gapless.wav"));
        QCOMPARE(run(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-loglevel"),
                      QStringLiteral("error"),
                      QStringLiteral("-y"),
                      QStringLiteral("-i"),
                      mp3,
                      QStringLiteral("-ac"),
                      QStringLiteral("1"),
                      gaplessWav})
                     .exitCode,
                 0);
        // The WAV that ffmpeg wrote goes through the same decoder and click search, so a
        // difference would come from ffmpeg's treatment of the MP3 and not from how the clicks are
        // measured.
        const std::vector<qint64> elsewhere = clicks(decodeAsTheAppDoes(gaplessWav));
        for (size_t i = 0; i < placed.size(); ++i) {
            // The labels carry six decimals. Half a microsecond of rounding is about 0.02 of a
            // sample at this rate, so rounding gives back the exact sample.
            QCOMPARE(std::llround((*read)[i].seconds * kRate), placed[i]);
            QCOMPARE(elsewhere[i], placed[i]);
        }

        // Imported back into the track, each lands on its decoded sample.
        const auto batch =
            markerImportBatch({tc::DocumentReference(QStringLiteral("tracks/T")), 3.1, timeline},
                              *read,
                              tc::DocumentReference(QStringLiteral("users/U")),
                              tc::Timestamp::now());
        QVERIFY(batch.ok());
        for (size_t i = 0; i < batch->writes().size(); ++i) {
            // The time is taken from the write the import would commit; nothing is stored in this
            // test.
            const double at =
                batch->writes()[i]
                    .data.find(QStringLiteral("timeline_location_in_seconds_as_double"))
                    ->toDouble();
            QCOMPARE(std::llround(at * kRate), decoded[i]);
        }
    }

    void aRemoteTrackIsReadOnlyWhereTheAppReads() {
        // An MP3 behind a long ID3 tag (cover art, say): its header lies past
        // the first range asked for.
        const QString plain = path(QStringLiteral("remote-plain.mp3"));
        QCOMPARE(tc::test::makeTone(plain, 440, 1), QString());
        QFile encoded(plain);
        QVERIFY(encoded.open(QIODevice::ReadOnly));
        const QByteArray audio = encoded.readAll();
        // Larger than the 64 KiB read first (65536 bytes), so the MP3 header cannot be in that
        // first piece.
        constexpr int tagSize = 100'000;
        // The length is given because the tag's header holds zero bytes, at which a plain C string
        // would end.
        QByteArray tag("ID3\x04\x00\x00", 6);
        // ID3v2 stores its size in four bytes of seven bits, highest first. 100000 becomes 0, 6,
        // 13, 32, as 6 * 16384 + 13 * 128 + 32 = 100000. The ten header bytes are not counted, so
        // the audio starts at byte 100010.
        for (const int shift : {21, 14, 7, 0})
            tag += char((tagSize >> shift) & 0x7F);
        tag += QByteArray(tagSize, '\0');
        QDir().mkpath(path(QStringLiteral("served")));
        const QString served = path(QStringLiteral("served/take.mp3"));
        QFile out(served);
        QVERIFY(out.open(QIODevice::WriteOnly) &&
                out.write(tag + audio) == tag.size() + audio.size());
        out.close();
        tc::test::RangeHttpServer server(path(QStringLiteral("served")));
        QVERIFY(server.listen());
        tc::ui::WaveformSources sources;
        // The server's root is the one remote base the app is given; the refusal at the end of the
        // test rests on this.
        sources.remoteBases = {QUrl(server.urlOf(QString()))};
        tc::ui::WaveformService::instance().setSources(sources);

        tc::ui::MarkerAudio reader;
        QObject context;
        // Empty until the callback has run, which lets the wait tell "no answer yet" from an
        // answer that is an error.
        std::optional<tc::Result<QByteArray>> head;
        reader.readHead({server.urlOf(QStringLiteral("take.mp3")), {}, {}},
                        &context,
                        [&](tc::Result<QByteArray> r) { head = std::move(r); });
        QTRY_VERIFY(head.has_value());
        QVERIFY2(head->ok(), qPrintable(head->ok() ? QString() : head->error().message));
        QFile local(plain);
        QVERIFY(local.open(QIODevice::ReadOnly));
        const auto expected = readMp3Gapless(local);
        QVERIFY(expected.has_value());
        // The tag must not change the result, so the remote head is compared with the untagged
        // file. The first star opens the optional, the second the result.
        QCOMPARE(readMp3Gapless(**head), expected);
        // The first 64 KiB, then the 64 KiB after the tag.
        QCOMPARE(server.requestsFor(QStringLiteral("take.mp3")), 2);
        QCOMPARE(server.rangeRequestsFor(QStringLiteral("take.mp3")), 1);

        std::optional<tc::Result<tc::ui::LocalAudio>> file;
        reader.fetchFile({server.urlOf(QStringLiteral("take.mp3")), {}, {}},
                         &context,
                         [&](tc::Result<tc::ui::LocalAudio> r) { file = std::move(r); });
        QTRY_VERIFY(file.has_value());
        QVERIFY(file->ok());
        QFile copy((*file)->path);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // The download is the whole served file, tag included.
        QCOMPARE(copy.readAll(), tag + audio);

        // Another host: refused before any request.
        const qsizetype asked = server.requests().size();
        // Emptied again, or the wait below would be satisfied at once by the earlier answer.
        head.reset();
        QString elsewhere = server.urlOf(QStringLiteral("take.mp3"));
        // The host is the one part of the address that changes; port and path stay those just read
        // successfully.
        elsewhere.replace(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"));
        reader.readHead(
            {elsewhere, {}, {}}, &context, [&](tc::Result<QByteArray> r) { head = std::move(r); });
        QTRY_VERIFY(head.has_value());
        QVERIFY(!head->ok());
        QVERIFY2(head->error().message.contains(
                     QStringLiteral("is not the storage's or the file proxy's address")),
                 qPrintable(head->error().message));
        // An unchanged request count shows that the address was turned down before the server was
        // contacted.
        QCOMPARE(server.requests().size(), asked);
        // The service is shared by the whole process, so the sources set for this test are taken
        // out again.
        tc::ui::WaveformService::instance().setSources({});
    }
};

int main(int argc, char** argv) {
    // A platform chosen from outside is respected, so the tests can also be watched on a real
    // screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Set before anything of Qt Multimedia is used, because the backend is picked when it is first
    // loaded. The MP3 test's sample positions are those of the gstreamer decoder.
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QGuiApplication app(argc, argv);
    tc::test::PulseAudioServer pulse;
    QString why;
    const bool up = pulse.start(&why);
    int result = 0;
    {
        // The braces destroy the test object and its temporary folder before playback and the
        // audio server are taken down.
        MarkerAudioTest test(up ? QString() : why);
        result = QTest::qExec(&test, argc, argv);
    }
    // The player lets go of its audio while the server still runs; the server is stopped after it.
    tc::ui::AudioPlayback::instance().shutDown();
    pulse.stop();
    return result;
}

#include "tst_marker_audio.moc"
