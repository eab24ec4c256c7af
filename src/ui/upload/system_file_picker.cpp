/*
 * Shows a QML file dialog and turns its outcome into one answer for the caller. pickFiles finds a
 * window with a QML engine, builds the dialog in that engine and ties a FileDialogWatcher to it
 * before opening it. The watcher remembers the latest selection that was not empty and calls back
 * once, on acceptance or rejection. An absent answer means cancelled or no dialog, while a list,
 * even an empty one, means accepted.
 */
#include "system_file_picker.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

namespace tc::ui {

namespace {

QQuickWindow* workingWindow() {
    // The focused window is taken without asking for its engine, so pickFiles checks that itself;
    // a focused window that is not a Qt Quick one falls through to the search.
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
FileDialog {
    title: "Select audio files"
    fileMode: FileDialog.OpenFiles
}
)";

} // namespace

QString SystemFilePicker::nameFilter(const QStringList& allowedExtensions) {
    QStringList patterns;
    for (const QString& extension : allowedExtensions) {
        // Both cases are listed because a dialog may match patterns case-sensitively: "mp3" gives
        // "*.mp3 *.MP3".
        patterns << QStringLiteral("*.") + extension.toLower()
                 << QStringLiteral("*.") + extension.toUpper();
    }
    return QStringLiteral("Audio files (%1)").arg(patterns.join(QLatin1Char(' ')));
}

void SystemFilePicker::pickFiles(const QStringList& allowedExtensions,
                                 QObject* context,
                                 Callback callback) {
    const QPointer<QObject> guard(context);
    // The guard is tested when the answer arrives, since the dialog can stay open longer than the
    // context lives. A null context gets no answer.
    auto answer = [guard, callback](std::optional<std::vector<PickedFile>> files) {
        if (guard)
            callback(std::move(files));
    };
    QQuickWindow* window = workingWindow();
    QQmlEngine* engine = window ? qmlEngine(window) : nullptr;
    if (!engine) {
        // Queued, so the callback does not run inside pickFiles, before the caller has finished
        // its own setup.
        QMetaObject::invokeMethod(
            context, [answer] { answer(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    QQmlComponent component(engine);
    // An anonymous component: it imports only QtQuick and its dialogs.
    component.setData(kDialogQml, QUrl());
    QObject* dialog =
        !component.isReady()
            ? nullptr
            : component.createWithInitialProperties(
                  {{QStringLiteral("parentWindow"),
                    QVariant::fromValue(static_cast<QWindow*>(window))},
                   {QStringLiteral("nameFilters"), QStringList{nameFilter(allowedExtensions)}}});
    if (!dialog) {
        qWarning().noquote() << "The file dialog could not be made:" << component.errorString();
        QMetaObject::invokeMethod(
            context, [answer] { answer(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    // One answer per dialog; the watcher is the dialog's child and goes with it.
    auto* watcher =
        new detail::FileDialogWatcher(dialog, [dialog, answer](const QList<QUrl>* urls) {
            // Stays empty on rejection; emplace turns it into a list once the dialog was accepted.
            std::optional<std::vector<PickedFile>> files;
            if (urls) {
                files.emplace();
                for (const QUrl& url : *urls) {
                    const QString path = url.toLocalFile();
                    files->push_back({path, QFileInfo(path).fileName()});
                }
            }
            // Deferred deletion, because this runs inside a signal of the dialog and a call of its
            // child watcher. Once it is deleted, m_dialog becomes null by itself.
            dialog->deleteLater();
            answer(std::move(files));
        });
    // Connected by name because the dialog comes from QML and is known here only as a QObject. All
    // four connections are made before open, so no early signal is missed.
    QObject::connect(dialog, SIGNAL(selectedFilesChanged()), watcher, SLOT(onSelectionChanged()));
    QObject::connect(dialog, SIGNAL(selectedFileChanged()), watcher, SLOT(onSelectionChanged()));
    QObject::connect(dialog, SIGNAL(accepted()), watcher, SLOT(onAccepted()));
    QObject::connect(dialog, SIGNAL(rejected()), watcher, SLOT(onRejected()));
    m_dialog = dialog;
    QMetaObject::invokeMethod(dialog, "open");
}

namespace detail {

FileDialogWatcher::FileDialogWatcher(QObject* dialog,
                                     std::function<void(const QList<QUrl>*)> finished)
    : QObject(dialog),
      m_dialog(dialog),
      m_finished(std::move(finished)) {}

QList<QUrl> FileDialogWatcher::currentSelection() const {
    auto urls = m_dialog->property("selectedFiles").value<QList<QUrl>>();
    const QUrl single = m_dialog->property("selectedFile").toUrl();
    // The single file stands in only when the list is empty; an unset URL is not a local file and
    // is left out.
    if (urls.isEmpty() && single.isLocalFile())
        urls << single;
    return urls;
}

void FileDialogWatcher::onSelectionChanged() {
    // Empty selections are ignored, so a dialog that clears its files while closing does not erase
    // the remembered ones.
    if (QList<QUrl> urls = currentSelection(); !urls.isEmpty())
        m_lastSelection = std::move(urls);
}

void FileDialogWatcher::onAccepted() {
    QList<QUrl> urls = currentSelection();
    if (urls.isEmpty())
        urls = m_lastSelection;
    finish(&urls);
}

void FileDialogWatcher::finish(const QList<QUrl>* urls) {
    if (!m_finished)
        return;
    // Moved out and cleared before the call, so a second accepted or rejected signal, even one
    // raised during the call, finds nothing to run.
    auto finished = std::move(m_finished);
    m_finished = nullptr;
    finished(urls);
}

} // namespace detail

} // namespace tc::ui
