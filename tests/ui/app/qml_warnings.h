#pragma once

// Any warning from the app's QML (binding loops, undefined properties, type
// errors) is recorded here, so that the UI tests can fail the test that caused
// it: install the recorder once (initTestCase), clear qmlWarnings before each
// test and check it is empty after.

#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <QtGlobal>

inline QStringList qmlWarnings;

inline QtMessageHandler& previousMessageHandler() {
    static QtMessageHandler handler = nullptr;
    return handler;
}

inline void
recordQmlWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg &&
        message.contains(QLatin1String("qrc:/Tunecrate")))
        qmlWarnings << message;
    previousMessageHandler()(type, context, message);
}

inline void installQmlWarningRecorder() {
    previousMessageHandler() = qInstallMessageHandler(recordQmlWarning);
}
