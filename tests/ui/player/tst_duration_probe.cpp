// Length probes on the real gstreamer backend, with a private audio server as
// in the app: a good file probed while a broken one fails beside it, and a
// probe going on after a failure.
#include "audio_fixtures.h"
#include "core/playback/audio_backend.h"
#include "core/playback/duration_probe_queue.h"
#include "player/qt_audio_platform.h"
#include "pulse_audio_server.h"

#include <QFile>
#include <QGuiApplication>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using tc::DurationProbe;
using tc::PlaybackError;

namespace {

QString pulseProblem;

// What a probe answered: its length in ms, or "failed: " and the reason.
class Answers : public QObject {
public:
    void watch(DurationProbe& probe, const QString& name) {
        connect(&probe, &DurationProbe::probed, this, [this, name](qint64 ms) {
            m_answers.insert(name, QString::number(ms));
        });
        connect(&probe, &DurationProbe::failed, this, [this, name](const PlaybackError& error) {
            m_answers.insert(name, QStringLiteral("failed: ") + error.text());
        });
    }
    void watch(tc::DurationProbeQueue& queue) {
        connect(
            &queue, &tc::DurationProbeQueue::probed, this, [this](const QString& key, qint64 ms) {
                m_answers.insert(key, QString::number(ms));
            });
        connect(&queue,
                &tc::DurationProbeQueue::failed,
                this,
                [this](const QString& key, const PlaybackError& error) {
                    m_answers.insert(key, QStringLiteral("failed: ") + error.text());
                });
    }
    QString operator[](const QString& name) const { return m_answers.value(name); }
    qsizetype size() const { return m_answers.size(); }

private:
    QMap<QString, QString> m_answers;
};

} // namespace

class DurationProbeTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    tc::ui::QtAudioPlatform m_platform;

    QUrl url(const QString& name) const { return QUrl::fromLocalFile(m_dir.filePath(name)); }

private slots:
    void initTestCase() {
        if (!tc::test::haveProgram(QStringLiteral("sox")))
            QSKIP("sox makes the test audio; install it (scripts/dev.sh does)");
        QVERIFY(m_dir.isValid());
        QCOMPARE(tc::test::makeTone(m_dir.filePath(QStringLiteral("good.wav")), 440, 3), QString());
        // A WAV whose header is broken, and text named as an mp3.
        QCOMPARE(tc::test::makeTone(m_dir.filePath(QStringLiteral("corrupt.wav")), 440, 1),
                 QString());
        QFile corrupt(m_dir.filePath(QStringLiteral("corrupt.wav")));
        QVERIFY(corrupt.open(QIODevice::ReadWrite));
        corrupt.write(QByteArray(44, 'x'));
        corrupt.close();
        QFile text(m_dir.filePath(QStringLiteral("text.mp3")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(QByteArray("This is not audio.\n").repeated(200));
    }

    void broken_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::addRow("a broken header")
            << QStringLiteral("corrupt.wav") << QStringLiteral("failed: Unsupported format");
        QTest::addRow("text") << QStringLiteral("text.mp3")
                              << QStringLiteral("failed: Unsupported format");
        QTest::addRow("a missing file")
            << QStringLiteral("missing.wav") << QStringLiteral("failed: File not found");
    }

    // The upload's check of a broken file fails while the new row's probe
    // starts: the good file gets its length.
    void aGoodFileIsProbedWhileABrokenOneFails_data() { broken_data(); }
    void aGoodFileIsProbedWhileABrokenOneFails() {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        // The good file's probe starts at once, a little later, and at the
        // moment the broken one fails.
        for (int delayMs : {0, 20, -1}) {
            Answers answers;
            auto broken = m_platform.createProbe();
            auto good = m_platform.createProbe();
            answers.watch(*broken, QStringLiteral("broken"));
            answers.watch(*good, QStringLiteral("good"));
            if (delayMs < 0) {
                connect(broken.get(), &DurationProbe::failed, good.get(), [&] {
                    good->probe(url(QStringLiteral("good.wav")));
                });
            }
            broken->probe(url(file));
            if (delayMs > 0)
                QTest::qWait(delayMs);
            if (delayMs >= 0)
                good->probe(url(QStringLiteral("good.wav")));
            QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 10'000);
            QCOMPARE(answers[QStringLiteral("broken")], reason);
            QCOMPARE(answers[QStringLiteral("good")], QStringLiteral("3000"));
        }
    }

    // One probe goes on after a failure, directly and through the queue of
    // the rows' lengths (which keeps one probe while there is work).
    void aProbeGoesOnAfterAFailure_data() { broken_data(); }
    void aProbeGoesOnAfterAFailure() {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        QStringList answers;
        auto probe = m_platform.createProbe();
        connect(probe.get(), &DurationProbe::probed, this, [&](qint64 ms) {
            answers << QString::number(ms);
        });
        connect(probe.get(), &DurationProbe::failed, this, [&](const PlaybackError& error) {
            answers << QStringLiteral("failed: ") + error.text();
        });
        probe->probe(url(file));
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 10'000);
        probe->probe(url(QStringLiteral("good.wav")));
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 10'000);
        QCOMPARE(answers, (QStringList{reason, QStringLiteral("3000")}));

        Answers rows;
        tc::DurationProbeQueue queue(m_platform);
        rows.watch(queue);
        queue.enqueue(QStringLiteral("A"), url(file));
        queue.enqueue(QStringLiteral("B"), url(QStringLiteral("good.wav")));
        queue.enqueue(QStringLiteral("C"), url(file));
        queue.enqueue(QStringLiteral("D"), url(QStringLiteral("good.wav")));
        QTRY_COMPARE_WITH_TIMEOUT(rows.size(), 4, 20'000);
        QCOMPARE(rows[QStringLiteral("A")], reason);
        QCOMPARE(rows[QStringLiteral("B")], QStringLiteral("3000"));
        QCOMPARE(rows[QStringLiteral("C")], reason);
        QCOMPARE(rows[QStringLiteral("D")], QStringLiteral("3000"));

        // A row that goes (or moves to another source) while its broken file
        // is failing: the next source gets its own answer.
        Answers moved;
        tc::DurationProbeQueue again(m_platform);
        moved.watch(again);
        again.enqueue(QStringLiteral("gone"), url(file));
        again.enqueue(QStringLiteral("next"), url(QStringLiteral("good.wav")));
        QTest::qWait(1);
        again.remove(QStringLiteral("gone"));
        // (A missing file may have failed already.)
        QTRY_COMPARE_WITH_TIMEOUT(moved[QStringLiteral("next")], QStringLiteral("3000"), 10'000);
        again.enqueue(QStringLiteral("moved"), url(file));
        QTest::qWait(1);
        again.enqueue(QStringLiteral("moved"), url(QStringLiteral("good.wav")));
        // (The broken file may have failed before the move: then it answers
        // twice.)
        QTRY_COMPARE_WITH_TIMEOUT(moved[QStringLiteral("moved")], QStringLiteral("3000"), 10'000);
    }
};

int main(int argc, char* argv[]) {
    // The audio server comes before any audio client of this process.
    tc::test::PulseAudioServer server;
    if (!server.start(&pulseProblem))
        qWarning().noquote() << "No audio server:" << pulseProblem;
    QGuiApplication application(argc, argv);
    DurationProbeTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_duration_probe.moc"
