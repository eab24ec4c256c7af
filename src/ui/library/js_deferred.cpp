/*
 * Builds a promise by running a small script in the owner's engine and keeps its resolve and
 * reject functions for C++ to call later. Copies of a deferred share one promise, and JavaScript
 * itself ignores a second settlement made through another copy.
 */
#include "js_deferred.h"

#include <QDebug>
#include <QJSEngine>

namespace tc::ui {

JsDeferred::JsDeferred(QObject* owner) {
    QJSEngine* engine = owner != nullptr ? qjsEngine(owner) : nullptr;
    if (engine == nullptr)
        return;
    m_engine = engine;
    // The Promise constructor runs its function at once, so resolve and reject are already set
    // when parts is returned.
    const QJSValue parts = engine->evaluate(
        QStringLiteral("(function () {"
                       "    const parts = {};"
                       "    parts.promise = new Promise(function (resolve, reject) {"
                       "        parts.resolve = resolve;"
                       "        parts.reject = reject;"
                       "    });"
                       "    parts.error = function (message) { return new Error(message); };"
                       "    return parts;"
                       "})()"));
    if (parts.isError()) {
        qWarning().noquote() << "JsDeferred:" << parts.toString();
        return;
    }
    m_promise = parts.property(QStringLiteral("promise"));
    m_resolve = parts.property(QStringLiteral("resolve"));
    m_reject = parts.property(QStringLiteral("reject"));
    m_errorFactory = parts.property(QStringLiteral("error"));
}

void JsDeferred::resolve(const QJSValue& value) {
    if (m_resolve.isCallable())
        m_resolve.call({value});
    // Dropping both functions makes later calls on this object do nothing.
    m_resolve = QJSValue();
    m_reject = QJSValue();
}

void JsDeferred::resolveWith(const QVariant& value) {
    // If the engine is gone, the value falls back to undefined.
    resolve(m_engine ? m_engine->toScriptValue(value) : QJSValue());
}

void JsDeferred::reject(const QString& message) {
    if (m_reject.isCallable())
        m_reject.call({m_errorFactory.call({message})});
    m_resolve = QJSValue();
    m_reject = QJSValue();
}

} // namespace tc::ui
