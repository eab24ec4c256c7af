/*
 * Builds command lines for sox and ffmpeg and runs them one at a time, blocking the caller until
 * each ends. The functions that write audio share one convention: an empty string means success,
 * and other text names the program that failed, followed by what it wrote to its error output.
 * They go through run(), so its time limit and exit checks cover each command. makeToneSteps gets
 * its pieces from makeTone and then joins them with sox.
 */
#include "audio_fixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace tc::test {

namespace {

// A program that is not installed also gives an error text, because waitForFinished returns false
// when the process never started. A run of more than 60 s counts as failed too, and the QProcess
// destructor then kills the program. The exit status is checked before the exit code, which means
// nothing after a crash.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return program + QStringLiteral(" failed: ") +
               QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    }
    return {};
}

} // namespace

QString makeTone(const QString& path, int hertz, double seconds) {
    // Only .wav is written directly. Another extension first gets a WAV beside the target, so
    // "t.mp3" is made from "t.mp3.src.wav".
    const QString wav =
        path.endsWith(QLatin1String(".wav")) ? path : path + QStringLiteral(".src.wav");
    // The sine starts at full scale and "vol 0.5" halves it, so its peaks lie near 0.5.
    if (QString error = run(QStringLiteral("sox"),
                            {QStringLiteral("-n"),
                             QStringLiteral("-r"),
                             QStringLiteral("44100"),
                             QStringLiteral("-c"),
                             QStringLiteral("2"),
                             QStringLiteral("-b"),
                             QStringLiteral("16"),
                             wav,
                             QStringLiteral("synth"),
                             QString::number(seconds),
                             QStringLiteral("sine"),
                             QString::number(hertz),
                             QStringLiteral("vol"),
                             QStringLiteral("0.5")});
        !error.isEmpty())
        return error;
    if (wav == path)
        return {};
    // Raw .aac names the adts format outright; the last branch leaves the container to ffmpeg,
    // which picks it from the extension.
    QStringList codec;
    if (path.endsWith(QLatin1String(".mp3")))
        codec = {QStringLiteral("-c:a"),
                 QStringLiteral("libmp3lame"),
                 QStringLiteral("-b:a"),
                 QStringLiteral("128k")};
    else if (path.endsWith(QLatin1String(".aac")))
        codec = {QStringLiteral("-c:a"),
                 QStringLiteral("aac"),
                 QStringLiteral("-b:a"),
                 QStringLiteral("128k"),
                 QStringLiteral("-f"),
                 QStringLiteral("adts")};
    else
        codec = {QStringLiteral("-c:a"),
                 QStringLiteral("aac"),
                 QStringLiteral("-b:a"),
                 QStringLiteral("128k")};
    return run(QStringLiteral("ffmpeg"),
               QStringList{QStringLiteral("-loglevel"),
                           QStringLiteral("error"),
                           QStringLiteral("-y"),
                           QStringLiteral("-i"),
                           wav} +
                   codec + QStringList{path});
}

QString makeToneSteps(const QString& path, const std::vector<std::pair<int, double>>& steps) {
    QStringList parts;
    for (size_t i = 0; i < steps.size(); ++i) {
        // The part names end in .wav, so makeTone needs only sox and gives them the same rate and
        // channel count, which sox requires for joining.
        const QString part = path + QStringLiteral(".part%1.wav").arg(i);
        if (QString error = makeTone(part, steps[i].first, steps[i].second); !error.isEmpty())
            return error;
        parts << part;
    }
    // Given several inputs, sox puts them one after the other in argument order. The result is
    // held back so that the parts are removed whether or not the join worked.
    const QString error = run(QStringLiteral("sox"), parts + QStringList{path});
    for (const QString& part : parts)
        QFile::remove(part);
    return error;
}

QString makeSynth(const QString& path,
                  double seconds,
                  const QStringList& synth,
                  const QStringList& effects) {
    // The position of the arguments matters to sox: the format options apply to the file name
    // after them, and what follows that name is the effect chain, with `synth` first and `effects`
    // working on its output.
    return run(QStringLiteral("sox"),
               QStringList{QStringLiteral("-n"),
                           QStringLiteral("-r"),
                           QStringLiteral("44100"),
                           QStringLiteral("-c"),
                           QStringLiteral("2"),
                           QStringLiteral("-b"),
                           QStringLiteral("16"),
                           path,
                           QStringLiteral("synth"),
                           QString::number(seconds)} +
                   synth + effects);
}

QString joinAudio(const QStringList& parts, const QString& path) {
    return run(QStringLiteral("sox"), parts + QStringList{path});
}

QString makeEmptyWav(const QString& path) {
    // Trimming to a length of 0 leaves the WAV header without samples, unlike a file of 0 bytes.
    return run(QStringLiteral("sox"),
               {QStringLiteral("-n"),
                QStringLiteral("-r"),
                QStringLiteral("44100"),
                QStringLiteral("-c"),
                QStringLiteral("2"),
                QStringLiteral("-b"),
                QStringLiteral("16"),
                path,
                QStringLiteral("trim"),
                QStringLiteral("0"),
                QStringLiteral("0")});
}

bool haveProgram(const QString& name) {
    return !QStandardPaths::findExecutable(name).isEmpty();
}

} // namespace tc::test
