#pragma once

#include "core/storage/file_picker.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

namespace tc::ui {

// The app's file picker: the Qt Quick FileDialog (QtQuick.Dialogs), which is
// the desktop's own dialog where the platform offers one (a portal or the
// desktop theme's dialog) and Qt's dialog otherwise.
//
// The dialog is made in the QML engine of the window the user works in (the
// focused window, else the first Qt Quick window), modal to that window, in
// "open files" mode with one name filter listing the allowed extensions in
// lower and upper case. It answers with the local path and file name of each
// chosen file, in the dialog's order, or none when cancelled; without a
// window it answers none at once. The callback runs from the event loop and
// not at all when `context` has gone.
class SystemFilePicker final : public FilePicker {
public:
    // "Audio files (*.mp3 *.MP3 *.wav *.WAV)" for {"mp3", "wav"}.
    static QString nameFilter(const QStringList& allowedExtensions);

    void
    pickFiles(const QStringList& allowedExtensions, QObject* context, Callback callback) override;

    // The dialog of the latest pick while it is open (for tests); null
    // otherwise.
    QObject* openDialog() const { return m_dialog; }

private:
    QPointer<QObject> m_dialog;
};

namespace detail {

// Turns the dialog's accepted() or rejected(), whichever comes first, into
// one call of `finished`: the chosen files, or null when cancelled. The
// chosen files are the dialog's selectedFiles (or selectedFile) when it is
// accepted; Qt's own dialog may clear them before it reports the acceptance,
// so the last selection it reported while open stands in for them then.
class FileDialogWatcher : public QObject {
    Q_OBJECT

public:
    FileDialogWatcher(QObject* dialog, std::function<void(const QList<QUrl>* urls)> finished);

public slots:
    void onSelectionChanged();
    void onAccepted();
    void onRejected() { finish(nullptr); }

private:
    QList<QUrl> currentSelection() const;
    void finish(const QList<QUrl>* urls);

    QObject* m_dialog;
    QList<QUrl> m_lastSelection;
    std::function<void(const QList<QUrl>*)> m_finished;
};

} // namespace detail

} // namespace tc::ui
