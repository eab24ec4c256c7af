/*
 * Opens a dialog for choosing several files to upload and hands their local paths to a callback.
 * pickFiles looks for a window with a QML engine, tries the desktop's dialog, then the app's own,
 * and otherwise queues an answer without files. Each dialog reports through a small child object
 * that reduces its signals to a single call; that call stores the folder of the first file and
 * then runs the callback. The kind of dialog the platform gives is kept for the whole process, so
 * later picks go straight past a known fallback.
 */
#include "system_file_picker.h"

#include "core/app/lk_app_state.h"
#include "core/app/preference_keys.h"
#include "file_chooser_model.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <QVariant>

#include <algorithm>

namespace tc::ui {

namespace {

// The focused window is returned without a look at its engine, so pickFiles checks qmlEngine()
// again before using the result.
QQuickWindow* workingWindow() {
    if (auto* focused = qobject_cast<QQuickWindow*>(QGuiApplication::focusWindow()))
        return focused;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        // The dialogs are created with the window's own engine, so a window without one cannot
        // host them.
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

// Which dialog the platform gives the Qt Quick FileDialog, found at the first
// pick of the run.
enum class DialogKind { Unknown, Desktop, QtFallback };
// Shared by all pickers in the process. openDesktopDialog sets it after the first dialog has been
// opened, and it does not change afterwards.
DialogKind g_dialogKind = DialogKind::Unknown;

// Whether the opened Qt Quick FileDialog is Qt's own fallback: its handle
// (a QQuickPlatformFileDialog) is then the dialog's child, where a desktop's
// dialog helper is not.
bool isQtFallback(const QObject* dialog) {
    const auto children = dialog->findChildren<QObject*>(Qt::FindDirectChildrenOnly);
    return std::any_of(children.begin(), children.end(), [](const QObject* child) {
        // This class is private to Qt, so it is recognised by its name instead of a cast.
        return child->inherits("QQuickPlatformFileDialog");
    });
}

// Closes Qt's fallback dialog before it is ever drawn: without its
// transitions it hides at once.
void closeUnseen(QObject* dialog, QQuickWindow* window) {
    // The popup is looked up by class name in the whole window. Its transitions must be cleared
    // before close() is called, or the exit animation would still be played.
    for (QObject* child : window->findChildren<QObject*>()) {
        if (child->inherits("QQuickFileDialogImpl")) {
            QQmlProperty::write(
                child, QStringLiteral("enter"), QVariant::fromValue<QObject*>(nullptr));
            QQmlProperty::write(
                child, QStringLiteral("exit"), QVariant::fromValue<QObject*>(nullptr));
        }
    }
    QMetaObject::invokeMethod(dialog, "close");
    dialog->deleteLater();
}

// Keeps the order of the paths and does not ask whether the files exist: "/music/a.mp3" gives the
// name "a.mp3".
std::vector<PickedFile> pickedFromPaths(const QStringList& paths) {
    std::vector<PickedFile> files;
    for (const QString& path : paths)
        files.push_back({path, QFileInfo(path).fileName()});
    return files;
}

} // namespace

SystemFilePicker::SystemFilePicker(PreferencesStore* preferences) : m_preferences(preferences) {}

QString SystemFilePicker::nameFilter(const QStringList& allowedExtensions) {
    QStringList patterns;
    for (const QString& extension : allowedExtensions) {
        // Both spellings are listed because a dialog may match patterns by exact case; "Mp3" and
        // "mp3" each give "*.mp3 *.MP3".
        patterns << QStringLiteral("*.") + extension.toLower()
                 << QStringLiteral("*.") + extension.toUpper();
    }
    return QStringLiteral("Audio files (%1)").arg(patterns.join(QLatin1Char(' ')));
}

// Looked up at each use, not stored, so preferences opened after this picker was made are still
// found. Callers must handle null.
PreferencesStore* SystemFilePicker::preferences() const {
    return m_preferences ? m_preferences : LKAppState::instance().preferences();
}

QString SystemFilePicker::startFolder() const {
    QString remembered;
    if (PreferencesStore* prefs = preferences()) {
        try {
            // A missing value and one of the wrong type both leave `remembered` empty, and
            // FileChooserModel then picks the default folder.
            remembered = prefs->getString(prefkeys::kLastUploadFolder).value_or(QString());
        } catch (const ConversionError&) {
            // Stored wrongly: nothing remembered.
        }
    }
    return FileChooserModel::startFolder(remembered);
}

void SystemFilePicker::remember(const QString& folder) {
    // An empty folder leaves the stored one as it is. The result of the write is dropped, since
    // failing to store the folder must not stop the answer.
    if (PreferencesStore* prefs = preferences(); prefs && !folder.isEmpty())
        (void)prefs->setString(prefkeys::kLastUploadFolder, folder);
}

void SystemFilePicker::pickFiles(const QStringList& allowedExtensions,
                                 QObject* context,
                                 Callback callback) {
    const QPointer<QObject> guard(context);
    Answer answer = [this, guard, callback](std::optional<std::vector<PickedFile>> files) {
        // The first file decides the folder: "/music/a.mp3" stores "/music". This happens even
        // when `context` has gone; only the callback depends on the guard.
        if (files && !files->empty())
            remember(QFileInfo(files->front().path).absolutePath());
        if (guard)
            callback(std::move(files));
    };
    QQuickWindow* window = workingWindow();
    if (window && qmlEngine(window)) {
        if (g_dialogKind != DialogKind::QtFallback &&
            openDesktopDialog(window, allowedExtensions, answer))
            return;
        if (openOwnDialog(window, allowedExtensions, answer))
            return;
    }
    // Queued so that the callback does not run before pickFiles has returned; with `context` as
    // the receiver, the call is dropped when that object is deleted.
    QMetaObject::invokeMethod(
        context, [answer] { answer(std::nullopt); }, Qt::QueuedConnection);
}

bool SystemFilePicker::openDesktopDialog(QQuickWindow* window,
                                         const QStringList& allowedExtensions,
                                         const Answer& answer) {
    QQmlComponent component(qmlEngine(window));
    // An anonymous component: it imports only QtQuick and its dialogs.
    component.setData(kDialogQml, QUrl());
    QObject* dialog =
        !component.isReady()
            ? nullptr
            : component.createWithInitialProperties(
                  {{QStringLiteral("parentWindow"),
                    QVariant::fromValue(static_cast<QWindow*>(window))},
                   {QStringLiteral("nameFilters"), QStringList{nameFilter(allowedExtensions)}},
                   {QStringLiteral("currentFolder"), QUrl::fromLocalFile(startFolder())}});
    if (!dialog) {
        qWarning().noquote() << "The file dialog could not be made:" << component.errorString();
        return false;
    }
    // The dialog has to be open before isQtFallback can look for its handle. The watcher is
    // connected further down, so closing a fallback here gives no answer and pickFiles can still
    // try the app's own dialog.
    QMetaObject::invokeMethod(dialog, "open");
    if (g_dialogKind == DialogKind::Unknown)
        g_dialogKind = isQtFallback(dialog) ? DialogKind::QtFallback : DialogKind::Desktop;
    if (g_dialogKind == DialogKind::QtFallback) {
        closeUnseen(dialog, window);
        return false;
    }
    // One answer per dialog; the watcher is the dialog's child and goes with it.
    auto* watcher =
        new detail::FileDialogWatcher(dialog, [dialog, answer](const QList<QUrl>* urls) {
            // Stays without a value when the dialog was cancelled or reported no file, which the
            // callback sees as no answer.
            std::optional<std::vector<PickedFile>> files;
            if (urls && !urls->isEmpty()) {
                QStringList paths;
                for (const QUrl& url : *urls)
                    paths << url.toLocalFile();
                files = pickedFromPaths(paths);
            }
            // Deleted later because this code runs inside one of the dialog's own signals.
            dialog->deleteLater();
            answer(std::move(files));
        });
    // The dialog's type is known only to QML, so its signals are connected by name.
    QObject::connect(dialog, SIGNAL(accepted()), watcher, SLOT(onAccepted()));
    QObject::connect(dialog, SIGNAL(rejected()), watcher, SLOT(onRejected()));
    // A QPointer, so openDialog() turns null by itself once the dialog is deleted.
    m_dialog = dialog;
    return true;
}

bool SystemFilePicker::openOwnDialog(QQuickWindow* window,
                                     const QStringList& allowedExtensions,
                                     const Answer& answer) {
    QQmlComponent component(qmlEngine(window),
                            QUrl(QStringLiteral("qrc:/Tunecrate/qml/upload/UploadFileDialog.qml")));
    // The initial property "parent" places the dialog visually; the setParent() call below is what
    // gives it an owner.
    QObject* dialog =
        !component.isReady()
            ? nullptr
            : component.createWithInitialProperties(
                  {{QStringLiteral("parent"), QVariant::fromValue(window->contentItem())},
                   {QStringLiteral("extensions"), allowedExtensions},
                   {QStringLiteral("folder"), startFolder()}});
    if (!dialog) {
        qWarning().noquote() << "The file dialog could not be made:" << component.errorString();
        return false;
    }
    // Owned by the window's content; it goes when it has answered.
    dialog->setParent(window->contentItem());
    // The dialog's QML signals: chosen(var paths) and cancelled(); one answer.
    auto* relay = new detail::OwnDialogRelay(dialog, [dialog, answer](const QStringList* paths) {
        dialog->deleteLater();
        if (paths && !paths->isEmpty())
            answer(pickedFromPaths(*paths));
        else
            answer(std::nullopt);
    });
    QObject::connect(dialog, SIGNAL(chosen(QVariant)), relay, SLOT(onChosen(QVariant)));
    QObject::connect(dialog, SIGNAL(cancelled()), relay, SLOT(onCancelled()));
    m_dialog = dialog;
    // Opened last, when both signals already have a receiver.
    QMetaObject::invokeMethod(dialog, "open");
    return true;
}

namespace detail {

FileDialogWatcher::FileDialogWatcher(QObject* dialog,
                                     std::function<void(const QList<QUrl>*)> finished)
    : QObject(dialog),
      m_dialog(dialog),
      m_finished(std::move(finished)) {}

void FileDialogWatcher::onAccepted() {
    auto urls = m_dialog->property("selectedFiles").value<QList<QUrl>>();
    const QUrl single = m_dialog->property("selectedFile").toUrl();
    // selectedFile is used only when the list is empty, so a file reported by both properties is
    // not added twice.
    if (urls.isEmpty() && single.isLocalFile())
        urls << single;
    finish(&urls);
}

void FileDialogWatcher::finish(const QList<QUrl>* urls) {
    if (!m_finished)
        return;
    // The function is moved out and the member cleared before the call, so a second signal, even
    // one raised during the call, finds nothing to run.
    auto finished = std::move(m_finished);
    m_finished = nullptr;
    finished(urls);
}

OwnDialogRelay::OwnDialogRelay(QObject* dialog, std::function<void(const QStringList*)> finished)
    : QObject(dialog),
      m_finished(std::move(finished)) {}

void OwnDialogRelay::onChosen(const QVariant& paths) {
    // The list lives only for this call; the receiver has to copy what it wants to keep.
    const QStringList list = paths.toStringList();
    finish(&list);
}

void OwnDialogRelay::finish(const QStringList* paths) {
    if (!m_finished)
        return;
    auto finished = std::move(m_finished);
    m_finished = nullptr;
    finished(paths);
}

} // namespace detail

} // namespace tc::ui
