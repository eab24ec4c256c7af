#pragma once

#include "core/storage/file_picker.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class QQuickWindow;

namespace tc {
class PreferencesStore;
}

namespace tc::ui {

// The app's file picker, in the window the user works in (the focused
// window, else the first Qt Quick window), modal to it:
// - the desktop's own dialog where the platform offers one (a portal or the
//   desktop theme's dialog), through the Qt Quick FileDialog in "open files"
//   mode with one name filter listing the allowed extensions in lower and
//   upper case;
// - elsewhere the app's own dialog (UploadFileDialog with FileChooserModel),
//   where several files are chosen with Ctrl, Shift and Ctrl+A. Qt's own
//   fallback dialog of this Qt version chooses one file at a time and, when
//   the chosen file vanishes before "Open", answers its neighbour instead,
//   so it is never shown: which kind the platform gives is found out at the
//   first pick (the fallback is closed before it is drawn) and kept for the
//   run.
//
// Either dialog opens in the folder of the last answered pick (kept in the
// preferences under "lk_LastUploadFolder", so it holds across restarts; its
// nearest existing parent when it has gone). The answer is exactly the files
// the dialog reports as chosen when it is accepted, as local paths and file
// names in the dialog's order, or none when it is cancelled or reports no
// file; without a window it answers none at once. The callback runs from the
// event loop and not at all when `context` has gone.
class SystemFilePicker final : public FilePicker {
public:
    // `preferences` keeps the last folder; when null, the app state's
    // preferences (none before they are open: nothing is remembered then).
    explicit SystemFilePicker(PreferencesStore* preferences = nullptr);

    // "Audio files (*.mp3 *.MP3 *.wav *.WAV)" for {"mp3", "wav"}.
    static QString nameFilter(const QStringList& allowedExtensions);

    void
    pickFiles(const QStringList& allowedExtensions, QObject* context, Callback callback) override;

    // The dialog of the latest pick while it is open (for tests): the Qt
    // Quick FileDialog or the app's UploadFileDialog; null otherwise.
    QObject* openDialog() const { return m_dialog; }
    // The folder the next dialog opens in.
    QString startFolder() const;

private:
    using Answer = std::function<void(std::optional<std::vector<PickedFile>>)>;
    // Opens the desktop's dialog; false (and nothing shown) when the
    // platform has only Qt's fallback.
    bool openDesktopDialog(QQuickWindow* window,
                           const QStringList& allowedExtensions,
                           const Answer& answer);
    bool
    openOwnDialog(QQuickWindow* window, const QStringList& allowedExtensions, const Answer& answer);
    // Keeps the folder of an answered pick.
    void remember(const QString& folder);
    PreferencesStore* preferences() const;

    PreferencesStore* m_preferences;
    QPointer<QObject> m_dialog;
};

namespace detail {

// Turns the dialog's accepted() or rejected(), whichever comes first, into
// one call of `finished`: the chosen files, or null when cancelled. The
// chosen files are the dialog's selectedFiles (or selectedFile) when it is
// accepted: what it reports then, never a selection it reported earlier.
class FileDialogWatcher : public QObject {
    Q_OBJECT

public:
    FileDialogWatcher(QObject* dialog, std::function<void(const QList<QUrl>* urls)> finished);

public slots:
    void onAccepted();
    void onRejected() { finish(nullptr); }

private:
    void finish(const QList<QUrl>* urls);

    QObject* m_dialog;
    std::function<void(const QList<QUrl>*)> m_finished;
};

// The app's own dialog's chosen(paths) or cancelled(), whichever comes
// first, as one call of `finished`: the paths, or null when cancelled.
class OwnDialogRelay : public QObject {
    Q_OBJECT

public:
    OwnDialogRelay(QObject* dialog, std::function<void(const QStringList* paths)> finished);

public slots:
    void onChosen(const QVariant& paths);
    void onCancelled() { finish(nullptr); }

private:
    void finish(const QStringList* paths);

    std::function<void(const QStringList*)> m_finished;
};

} // namespace detail

} // namespace tc::ui
