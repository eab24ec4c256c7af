/*
 * Shows a QML file dialog over one of the app's windows and answers with a local path, or with
 * nothing when the dialog is cancelled or cannot be made. Saving and opening share open(), which
 * creates the dialog in the window's QML engine and connects it to a watcher that passes on the
 * outcome. The folder of a chosen file is stored in the preferences and used as the starting point
 * next time. The answer uses this picker, so the picker has to outlive an open dialog.
 */
#include "system_marker_file_picker.h"

#include "core/app/lk_app_state.h"
#include "core/app/preference_keys.h"
#include "upload/system_file_picker.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QUrl>

namespace tc::ui {

namespace {

// Prefers the window the user is in, so the dialog appears above it. If the focus is elsewhere,
// the first top-level Quick window with a QML engine serves. A focused window is returned without
// checking its engine, so open() checks again.
QQuickWindow* workingWindow() {
    if (auto* focused = qobject_cast<QQuickWindow*>(QGuiApplication::focusWindow()))
        return focused;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (auto* quick = qobject_cast<QQuickWindow*>(window); quick && qmlEngine(quick))
            return quick;
    }
    return nullptr;
}

const char* const kDialogQml = R"(
import QtQuick
import QtQuick.Dialogs
FileDialog {}
)";

// The values of FileDialog.fileMode.
constexpr int kOpenFile = 0;
constexpr int kSaveFile = 2;

} // namespace

SystemMarkerFilePicker::SystemMarkerFilePicker(PreferencesStore* preferences)
    : m_preferences(preferences) {}

// A store given to the constructor wins over the app's. The result can be null, which callers have
// to check.
PreferencesStore* SystemMarkerFilePicker::preferences() const {
    return m_preferences ? m_preferences : LKAppState::instance().preferences();
}

QString SystemMarkerFilePicker::startFolder() const {
    QString remembered;
    if (PreferencesStore* prefs = preferences()) {
        try {
            remembered = prefs->getString(prefkeys::kLastMarkerFolder).value_or(QString());
        } catch (const ConversionError&) {
            // Stored wrongly: nothing remembered.
        }
    }
    // Climbs to the nearest folder that still exists: if "/music/takes/old" is remembered but
    // "takes" was deleted, the dialog starts in "/music". At the root the parent equals the folder
    // itself, and the loop must stop there or it would never end.
    for (QString folder = remembered; !folder.isEmpty();) {
        if (QFileInfo(folder).isDir())
            return folder;
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void SystemMarkerFilePicker::pickSaveFile(const QString& title,
                                          const QString& suggestedName,
                                          const QString& nameFilter,
                                          QObject* context,
                                          Callback callback) {
    open(true, title, suggestedName, nameFilter, context, std::move(callback));
}

void SystemMarkerFilePicker::pickOpenFile(const QString& title,
                                          const QString& nameFilter,
                                          QObject* context,
                                          Callback callback) {
    open(false, title, {}, nameFilter, context, std::move(callback));
}

void SystemMarkerFilePicker::open(bool save,
                                  const QString& title,
                                  const QString& suggestedName,
                                  const QString& nameFilter,
                                  QObject* context,
                                  Callback callback) {
    // The dialog can stay open longer than the object that asked. If that object is gone, the
    // callback is skipped, but the folder is still remembered.
    const QPointer<QObject> guard(context);
    auto answer = [this, guard, callback](std::optional<QString> path) {
        if (path) {
            // The result is ignored on purpose: if storing fails, only the next starting folder is
            // lost, not the user's choice.
            if (PreferencesStore* prefs = preferences())
                (void)prefs->setString(prefkeys::kLastMarkerFolder,
                                       QFileInfo(*path).absolutePath());
        }
        if (guard)
            callback(std::move(path));
    };
    QQuickWindow* window = workingWindow();
    QObject* dialog = nullptr;
    if (window && qmlEngine(window)) {
        QQmlComponent component(qmlEngine(window));
        component.setData(kDialogQml, QUrl());
        const QString folder = startFolder();
        // Handed over at creation, so the dialog has its parent window, mode and folder before it
        // is opened.
        QVariantMap properties{
            {QStringLiteral("parentWindow"), QVariant::fromValue(static_cast<QWindow*>(window))},
            {QStringLiteral("title"), title},
            {QStringLiteral("fileMode"), save ? kSaveFile : kOpenFile},
            // The toolkit's own dialog says "Open" in both modes otherwise.
            {QStringLiteral("acceptLabel"),
             save ? QStringLiteral("Save") : QStringLiteral("Import")},
            {QStringLiteral("nameFilters"), QStringList{nameFilter}},
            {QStringLiteral("currentFolder"), QUrl::fromLocalFile(folder)}};
        if (save && !suggestedName.isEmpty()) {
            // Needs a full file URL, so the suggested name is joined to the starting folder: "Take
            // 1.txt" in "/music" becomes "/music/Take 1.txt".
            properties.insert(QStringLiteral("selectedFile"),
                              QUrl::fromLocalFile(QDir(folder).filePath(suggestedName)));
        }
        dialog = component.isReady() ? component.createWithInitialProperties(properties) : nullptr;
        if (!dialog)
            qWarning().noquote() << "The file dialog could not be made:" << component.errorString();
    }
    if (!dialog) {
        // Queued so that the caller is not called back from inside its own pickSaveFile() or
        // pickOpenFile() call. It gets the same empty answer as for a cancelled dialog, and the
        // call is dropped if `context` is destroyed first.
        QMetaObject::invokeMethod(
            context, [answer] { answer(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    auto* watcher =
        new detail::FileDialogWatcher(dialog, [dialog, answer](const QList<QUrl>* urls) {
            // Stays empty without a URL, and also for one whose scheme is not "file:", as the
            // callers can only work with local paths.
            std::optional<QString> path;
            if (urls && !urls->isEmpty()) {
                const QUrl& url = urls->front();
                // The toolkit's own dialog of this Qt version answers a typed
                // name in "save file" mode as a bare path, without "file:".
                if (url.isLocalFile())
                    path = url.toLocalFile();
                else if (url.scheme().isEmpty() && QDir::isAbsolutePath(url.path()))
                    path = url.path();
            }
            // Deferred because this runs while the dialog is still emitting its signal; deleting
            // it directly would destroy the sender in the middle of the call.
            dialog->deleteLater();
            answer(std::move(path));
        });
    // The dialog's type exists only in QML and is held here as a plain QObject, so its signals,
    // and open() below, are reached by name at run time. A misspelled name would still compile.
    QObject::connect(dialog, SIGNAL(accepted()), watcher, SLOT(onAccepted()));
    QObject::connect(dialog, SIGNAL(rejected()), watcher, SLOT(onRejected()));
    m_dialog = dialog;
    QMetaObject::invokeMethod(dialog, "open");
}

} // namespace tc::ui
