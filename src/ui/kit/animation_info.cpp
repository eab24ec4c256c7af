/*
 * Computes a rotation over time from a list of effects. AnimationInfo holds the settings and, on
 * the first createAnimation(), converts its effect maps and passes them to a controller it
 * parents. The controller runs one clock for all effects, and on each tick publishes the sum of
 * their values as turns.
 */
#include "animation_info.h"

#include <QVariantMap>

#include <algorithm>

namespace tc::ui {

// With begin 0, end -1, a delay of 100, a duration of 700 and linear easing, 450 ms gives a local
// time of 350, progress 0.5 and so -0.5 turns. A duration of 0 jumps to end once the delay has
// passed and never reaches the division.
qreal RotationEffect::valueAt(qreal elapsedMs) const {
    const qreal local = elapsedMs - delayMs;
    if (local <= 0) {
        return begin;
    }
    if (durationMs <= 0 || local >= durationMs) {
        return end;
    }
    return begin + (end - begin) * easing.valueForProgress(local / durationMs);
}

RotationEffect RotationEffect::fromVariant(const QVariant& value) {
    const QVariantMap map = value.toMap();
    RotationEffect effect;
    effect.begin = map.value(QStringLiteral("begin")).toReal();
    effect.end = map.value(QStringLiteral("end")).toReal();
    effect.durationMs = map.value(QStringLiteral("duration")).toInt();
    effect.delayMs = map.value(QStringLiteral("delay")).toInt();
    if (const QVariant easing = map.value(QStringLiteral("easing")); easing.isValid()) {
        effect.easing = QEasingCurve(static_cast<QEasingCurve::Type>(easing.toInt()));
    }
    return effect;
}

LKAnimationController::LKAnimationController(QList<RotationEffect> effects,
                                             bool applyInitialState,
                                             QObject* parent)
    : QObject(parent),
      m_effects(std::move(effects)),
      m_applyInitialState(applyInitialState) {
    for (const RotationEffect& effect : m_effects) {
        // Effects run side by side, so the total is the latest end and not the sum: 700 ms without
        // delay and 300 ms after 600 ms make 900.
        m_totalMs = std::max(m_totalMs, effect.delayMs + effect.durationMs);
    }
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(static_cast<qreal>(m_totalMs));
    // The value runs from 0 to the total in as many milliseconds, so it can be read as elapsed
    // time. Without effects the total is 0 but the duration stays at least 1.
    m_animation.setDuration(std::max(m_totalMs, 1));
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        setTurns(turnsAt(v.toReal()));
    });
    connect(
        &m_animation, &QAbstractAnimation::stateChanged, this, [this] { emit runningChanged(); });
    connect(&m_animation, &QAbstractAnimation::finished, this, [this] {
        // Sets the exact end position before finished() is passed on to listeners.
        setTurns(turnsAt(m_totalMs));
        emit finished();
    });
    // Without the starting state the view shows unturned until it plays.
    setTurns(m_applyInitialState ? turnsAt(0) : 0);
}

bool LKAnimationController::isRunning() const {
    return m_animation.state() == QAbstractAnimation::Running;
}

qreal LKAnimationController::turnsAt(qreal elapsedMs) const {
    qreal sum = 0;
    for (const RotationEffect& effect : m_effects) {
        sum += effect.valueAt(elapsedMs);
    }
    return sum;
}

void LKAnimationController::forward() {
    play(1);
}

void LKAnimationController::repeat() {
    play(-1);
}

void LKAnimationController::play(int loops) {
    // Starting a running QVariantAnimation does nothing, so forward() during repeat() needs this
    // stop to take effect. A loop count of -1 repeats until stopped.
    m_animation.stop();
    m_animation.setLoopCount(loops);
    m_animation.start();
}

void LKAnimationController::stop() {
    m_animation.stop();
}

void LKAnimationController::reset() {
    m_animation.stop();
    setTurns(m_applyInitialState ? turnsAt(0) : 0);
}

void LKAnimationController::setTurns(qreal turns) {
    // qFuzzyCompare() is unsuited to comparing with 0, a common value here, so both sides are
    // shifted by 1.
    if (qFuzzyCompare(turns + 1, m_turns + 1)) {
        return;
    }
    m_turns = turns;
    emit turnsChanged();
}

AnimationInfo::AnimationInfo(QObject* parent) : QObject(parent) {}

void AnimationInfo::setTrigger(AnimationTrigger::Value trigger) {
    if (trigger == m_trigger) {
        return;
    }
    m_trigger = trigger;
    emit triggerChanged();
}

QVariantList AnimationInfo::effects() {
    // Without a callable builder nothing is marked as built, so one assigned later is still used.
    // After setEffects() the builder is no longer asked.
    if (!m_effectsBuilt && m_builder.isCallable()) {
        m_effects = m_builder.call().toVariant().toList();
        m_effectsBuilt = true;
    }
    return m_effects;
}

void AnimationInfo::setEffects(const QVariantList& effects) {
    m_effects = effects;
    m_effectsBuilt = true;
    emit effectsChanged();
}

void AnimationInfo::setApplyInitialState(bool value) {
    if (value == m_applyInitialState) {
        return;
    }
    m_applyInitialState = value;
    emit applyInitialStateChanged();
}

LKAnimationController* AnimationInfo::createAnimation() {
    // The controller takes its own copy of the effects and the initial-state flag, so settings
    // belong before this call. QPointer turns null if the controller is destroyed, and the next
    // call then makes a new one.
    if (m_controller == nullptr) {
        QList<RotationEffect> rotations;
        for (const QVariant& effect : effects()) {
            rotations.append(RotationEffect::fromVariant(effect));
        }
        m_controller = new LKAnimationController(std::move(rotations), m_applyInitialState, this);
        emit controllerChanged();
    }
    return m_controller;
}

} // namespace tc::ui
