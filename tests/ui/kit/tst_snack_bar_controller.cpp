// The snack-bar queue as the core reaches it (MessageSink) and its timing.
#include "core/app/message_sink.h"
#include "snack_bar_controller.h"

#include <QSignalSpy>
#include <QtTest>

using tc::MessageSink;
using tc::ui::SnackBarController;
using namespace std::chrono_literals;

// Exercises the snack-bar controller from both sides that feed it: the core, which hands over a
// message through MessageSink, and QML, which calls show() with loosely typed arguments. The tests
// then follow a bar through replacement, queueing, hiding and its timeout. Each test builds its
// own controller, so no bar or timer carries over to the next.
class SnackBarControllerTest : public QObject {
    Q_OBJECT

private slots:
    void coreMessageShowsWithItsColourAndTime() {
        SnackBarController controller(nullptr);
        MessageSink& sink = controller;
        sink.showSnackBar(
            {QStringLiteral("Error: The email is already in use by a different account"),
             tc::Color(0xFF6D5FED),
             1500ms,
             true});
        QVERIFY(controller.isShowing());
        QCOMPARE(controller.text(),
                 QStringLiteral("Error: The email is already in use by a different account"));
        // The core colour is packed as ARGB: 0xFF is the opaque alpha, followed by the red, green
        // and blue bytes.
        QCOMPARE(controller.backgroundColor(), QColor(0x6D, 0x5F, 0xED));
        // An invalid QColor means that no colour was given, so the message leaves the text colour
        // unset.
        QVERIFY(!controller.textColor().isValid());
        QCOMPARE(controller.durationMs(), 1500);
    }

    void coreMessageWithoutColourOrTimeTakesTheDefaults() {
        SnackBarController controller(nullptr);
        controller.showSnackBar(
            {QStringLiteral("Password reset email sent"), std::nullopt, 0ms, false});
        QVERIFY(!controller.backgroundColor().isValid());
        // A duration of 0 ms counts as not given and is replaced by the default.
        QCOMPARE(controller.durationMs(), SnackBarController::kDefaultDurationMs);
    }

    void colourArgumentsFromQml_data() {
        QTest::addColumn<QVariant>("given");
        QTest::addColumn<QColor>("expected");
        QTest::addRow("colour") << QVariant(QColor(Qt::red)) << QColor(Qt::red);
        QTest::addRow("name") << QVariant(QStringLiteral("#6D5FED")) << QColor(0x6D, 0x5F, 0xED);
        // The alpha byte 0x80 has to survive, hence fromRgba for the expected value; the QColor
        // constructor taking a QRgb would ignore it.
        QTest::addRow("ARGB number") << QVariant(0x806D5FEDu) << QColor::fromRgba(0x806D5FED);
        QTest::addRow("absent") << QVariant() << QColor();
    }
    void colourArgumentsFromQml() {
        QFETCH(QVariant, given);
        QFETCH(QColor, expected);
        SnackBarController controller(nullptr);
        controller.show(QStringLiteral("x"), given);
        QCOMPARE(controller.backgroundColor(), expected);
    }

    void hidingWithABarWaitingShowsTheWaitingOneFirst() {
        SnackBarController controller(nullptr);
        controller.show(QStringLiteral("a"), {}, 10000, false);
        controller.show(QStringLiteral("b"), {}, 10000, false);
        controller.show(QStringLiteral("c"), {}, 10000, true);
        // With false as the last argument, b takes the place of a at once; with true, c waits
        // behind b, which leaves one bar queued.
        QCOMPARE(controller.text(), QStringLiteral("b"));
        QCOMPARE(controller.queuedCount(), 1);
        controller.hideCurrent();
        QCOMPARE(controller.text(), QStringLiteral("c"));
        controller.hideCurrent();
        QVERIFY(!controller.isShowing());
    }

    void eachBarShowsForItsOwnTime() {
        SnackBarController controller(nullptr);
        controller.show(QStringLiteral("short"), {}, 50, true);
        controller.show(QStringLiteral("long"), {}, 400, false);
        QElapsedTimer clock;
        clock.start();
        QTRY_COMPARE_WITH_TIMEOUT(controller.text(), QStringLiteral("long"), 2000);
        // The clock starts after the bar is already showing and the timer may be slightly coarse,
        // so the 50 ms bar is only required to last 40.
        QVERIFY(clock.elapsed() >= 40);
        // Long enough for a second bar to vanish if it had inherited the 50 ms of the first, and
        // well short of its own 400.
        QTest::qWait(150);
        QVERIFY2(controller.isShowing(), "the second bar keeps its own 400 ms");
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isShowing(), 2000);
    }

    void clearForgetsEverything() {
        SnackBarController controller(nullptr);
        controller.show(QStringLiteral("a"), {}, 10000, false);
        controller.show(QStringLiteral("b"), {}, 10000, false);
        QSignalSpy changed(&controller, &SnackBarController::currentChanged);
        controller.clear();
        QVERIFY(!controller.isShowing());
        QCOMPARE(controller.queuedCount(), 0);
        // The spy is created after both show() calls, so the one signal counted comes from
        // clear().
        QCOMPARE(changed.size(), 1);
    }
};

QTEST_MAIN(SnackBarControllerTest)
#include "tst_snack_bar_controller.moc"
