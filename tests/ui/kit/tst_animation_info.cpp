// Rotation effects: their value over time, and the sum the controller shows.
#include "animation_info.h"

#include <QtTest>

using tc::ui::AnimationInfo;
using tc::ui::RotationEffect;

// Checks a rotation effect by itself, then through the controller that AnimationInfo creates from
// it. The table test covers delay, linear progress and the held end value; the next builds an
// effect from a variant map and follows its easing; the last passes such maps to setEffects before
// asking for the animation. Elapsed time is passed in as a number, so no test has to wait.
class AnimationInfoTest : public QObject {
    Q_OBJECT

private slots:
    void rotationValueOverTime_data() {
        QTest::addColumn<qreal>("elapsedMs");
        QTest::addColumn<qreal>("expected");
        // 0 → -1 turn over 700 ms after a 100 ms delay, linear.
        QTest::addRow("before the delay") << 50.0 << 0.0;
        QTest::addRow("at the start") << 100.0 << 0.0;
        // 450 ms less the 100 ms delay leaves 350 of 700, so half of the way to -1.
        QTest::addRow("halfway") << 450.0 << -0.5;
        QTest::addRow("at the end") << 800.0 << -1.0;
        QTest::addRow("after the end") << 5000.0 << -1.0;
    }
    void rotationValueOverTime() {
        QFETCH(qreal, elapsedMs);
        QFETCH(qreal, expected);
        RotationEffect effect;
        effect.end = -1;
        effect.durationMs = 700;
        effect.delayMs = 100;
        QCOMPARE(effect.valueAt(elapsedMs), expected);
    }

    void easedEffectFollowsItsCurve() {
        const RotationEffect effect = RotationEffect::fromVariant(QVariantMap{
            {QStringLiteral("begin"), 0},
            {QStringLiteral("end"), -0.025},
            {QStringLiteral("duration"), 600},
            {QStringLiteral("easing"), static_cast<int>(QEasingCurve::InOutQuad)},
        });
        QCOMPARE(effect.durationMs, 600);
        QCOMPARE(effect.valueAt(300), -0.0125); // in-out curves pass the middle at half time
        // At a tenth of the time InOutQuad gives 2 * 0.1 * 0.1 = 0.02, so about -0.0005, where a
        // straight line would already be at -0.0025.
        QVERIFY(effect.valueAt(60) > -0.0025);  // slower than linear at the start
    }

    void controllerStartsAtTheEffectsStartingState() {
        AnimationInfo info;
        info.setEffects({QVariantMap{{QStringLiteral("begin"), 0.25},
                                     {QStringLiteral("end"), 1},
                                     {QStringLiteral("duration"), 100}}});
        QCOMPARE(info.createAnimation()->turns(), 0.25);
        QCOMPARE(info.createAnimation(), info.controller()); // made once

        AnimationInfo plain;
        plain.setApplyInitialState(false);
        plain.setEffects(info.effects());
        // Without the initial state the controller rests at 0 and not at begin, yet the effect
        // still ends at 1.
        QCOMPARE(plain.createAnimation()->turns(), 0.0);
        QCOMPARE(plain.controller()->turnsAt(100), 1.0);
    }
};

QTEST_MAIN(AnimationInfoTest)
#include "tst_animation_info.moc"
