#pragma once

#include <QEasingCurve>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QVariantAnimation>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace tc::ui {

// When an animation plays: as soon as its view comes on screen, or when the
// owning screen starts it.
namespace AnimationTrigger {
Q_NAMESPACE
QML_ELEMENT
enum Value { OnPageLoad, OnActionTrigger };
Q_ENUM_NS(Value)
} // namespace AnimationTrigger

// One rotation effect: from `begin` to `end` turns (1 turn = 360°, negative
// = anticlockwise) over `durationMs`, after `delayMs`, along `easing`.
struct RotationEffect {
    qreal begin = 0;
    qreal end = 0;
    int durationMs = 0;
    int delayMs = 0;
    QEasingCurve easing{QEasingCurve::Linear};

    // The effect's value `elapsedMs` after the animation started: `begin`
    // before the delay, `end` once done.
    qreal valueAt(qreal elapsedMs) const;
    // Reads {begin, end, duration, delay, easing} (easing: a QML Easing.Type
    // number). Missing numbers are 0; a missing easing is linear.
    static RotationEffect fromVariant(const QVariant& value);
};

// Drives the effects of one AnimationInfo. `turns` is the sum of the effects'
// rotations at the current time: the wrapped view turns by turns * 360°.
class LKAnimationController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by AnimationInfo.createAnimation")
    Q_PROPERTY(qreal turns READ turns NOTIFY turnsChanged)
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    Q_PROPERTY(int totalDurationMs READ totalDurationMs CONSTANT)

public:
    LKAnimationController(QList<RotationEffect> effects, bool applyInitialState, QObject* parent);

    qreal turns() const { return m_turns; }
    bool isRunning() const;
    int totalDurationMs() const { return m_totalMs; }

    // Plays once from the start.
    Q_INVOKABLE void forward();
    // Plays from the start over and over until stop().
    Q_INVOKABLE void repeat();
    // Stops where it is.
    Q_INVOKABLE void stop();
    // Stops and shows the starting state.
    Q_INVOKABLE void reset();

    // The rotation at `elapsedMs` (tests and the animation itself).
    qreal turnsAt(qreal elapsedMs) const;

signals:
    void turnsChanged();
    void runningChanged();
    void finished();

private:
    void play(int loops);
    void setTurns(qreal turns);

    QList<RotationEffect> m_effects;
    QVariantAnimation m_animation;
    int m_totalMs = 0;
    qreal m_turns = 0;
    bool m_applyInitialState = true;
};

// An animation of a view: its trigger, its effects (built by `effectsBuilder`
// on first use and then kept, or given as `effects`), whether the effects'
// starting state shows before it plays, and its controller.
//
//     AnimationInfo {
//         id: spin
//         trigger: AnimationTrigger.OnActionTrigger
//         effects: [{ begin: 0, end: -1, duration: 700, easing: Easing.Linear }]
//     }
//
// The controller is made by createAnimation() (LoomkitAnimated does it for
// page-load animations); the owning screen calls controller.repeat() /
// forward() / stop() for action-triggered ones.
class AnimationInfo : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        tc::ui::AnimationTrigger::Value trigger READ trigger WRITE setTrigger NOTIFY triggerChanged)
    Q_PROPERTY(QJSValue effectsBuilder READ effectsBuilder WRITE setEffectsBuilder)
    Q_PROPERTY(QVariantList effects READ effects WRITE setEffects NOTIFY effectsChanged)
    Q_PROPERTY(bool applyInitialState READ applyInitialState WRITE setApplyInitialState NOTIFY
                   applyInitialStateChanged)
    Q_PROPERTY(tc::ui::LKAnimationController* controller READ controller NOTIFY controllerChanged)

public:
    explicit AnimationInfo(QObject* parent = nullptr);

    AnimationTrigger::Value trigger() const { return m_trigger; }
    void setTrigger(AnimationTrigger::Value trigger);
    QJSValue effectsBuilder() const { return m_builder; }
    void setEffectsBuilder(const QJSValue& builder) { m_builder = builder; }
    // Builds the effects with the builder on the first read, then keeps them.
    QVariantList effects();
    void setEffects(const QVariantList& effects);
    bool applyInitialState() const { return m_applyInitialState; }
    void setApplyInitialState(bool value);
    LKAnimationController* controller() const { return m_controller; }

    // Makes the controller (once) and returns it.
    Q_INVOKABLE tc::ui::LKAnimationController* createAnimation();

signals:
    void triggerChanged();
    void effectsChanged();
    void applyInitialStateChanged();
    void controllerChanged();

private:
    AnimationTrigger::Value m_trigger = AnimationTrigger::OnPageLoad;
    QJSValue m_builder;
    QVariantList m_effects;
    bool m_effectsBuilt = false;
    bool m_applyInitialState = true;
    QPointer<LKAnimationController> m_controller;
};

} // namespace tc::ui
