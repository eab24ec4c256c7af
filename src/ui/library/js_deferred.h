#pragma once

#include <QJSEngine>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

namespace tc::ui {

// A JavaScript promise made by C++ and settled later, so that an invokable
// can hand QML something to wait for (`model.create(true).then(...)`).
//
// The promise lives in the QML engine of `owner`. Without an engine (a model
// made outside QML) promise() is undefined and settling does nothing. Only
// the first settlement counts. Settle on the engine's thread.
class JsDeferred {
public:
    explicit JsDeferred(QObject* owner);

    QJSValue promise() const { return m_promise; }
    void resolve(const QJSValue& value = QJSValue(QJSValue::UndefinedValue));
    void resolveNull() { resolve(QJSValue(QJSValue::NullValue)); }
    // Resolves with `value` as JavaScript sees it (a map becomes an object).
    void resolveWith(const QVariant& value);
    // Rejects with an Error whose message is `message`.
    void reject(const QString& message);

private:
    QPointer<QJSEngine> m_engine;
    QJSValue m_promise{QJSValue::UndefinedValue};
    QJSValue m_resolve;
    QJSValue m_reject;
    QJSValue m_errorFactory;
};

} // namespace tc::ui
