#pragma once

// The real app on a fresh data folder, signed up, with one playlist selected
// that already holds a track ("Old"), a scripted file picker in place of the
// system dialog, and real audio files on disk. What the upload tests share.

#include "app_driver.h"
#include "core/storage/embedded_object_storage.h"
#include "storage/scripted_file_picker.h"
#include "upload/upload_tracks_model.h"

#include <QStringList>
#include <QTemporaryDir>

#include <condition_variable>
#include <memory>
#include <mutex>

// Holds the storage's worker threads after their second chunk until opened,
// so a test can look at a batch while it runs. Opens itself when destroyed.
class UploadGate {
public:
    ~UploadGate() { open(); }
    void close();
    void open();
    // For EmbeddedObjectStorage::Options::afterChunk.
    void waitWhileClosed();

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_closed = false;
};

class UploadSession {
public:
    UploadSession();
    ~UploadSession();

    // Whether this process has an audio server (the test's main starts a
    // private one): finished uploads are then probed as the player will play
    // them; without one every probe would fail, so the sessions take every
    // upload as playable.
    static bool s_hasAudioServer;

    // Starts the app, signs up, seeds the playlist, selects it and waits for
    // its track row; installs the scripted picker (and, without an audio
    // server, a playability check that passes every file).
    bool start();
    // Replaces the app's object storage for the upload views with one on the
    // same folder whose copies wait at `gate` once 128 KiB are written (a
    // chunk is 64 KiB; smaller files are not held). False when
    // it could not be opened.
    bool gateUploads();

    // Gives the upload views the app's own picker back (the system dialog,
    // which here is the app's own file dialog) and remembers `folder` as the
    // last one picked from, as a pick there would. An empty folder remembers
    // nothing new.
    void useSystemPicker(const QString& folder = QString());
    // Restarts the app on the same data folder, signed in as before, and
    // waits for the selected playlist's tracks; the views keep the app's own
    // picker.
    bool restart();
    // The app's own file dialog while it is open, else null.
    QQuickItem* fileDialog() const;
    // Its row for this file or folder name (null when not listed).
    QQuickItem* fileDialogRow(const QString& name) const;
    // The names its rows show, top to bottom.
    QStringList fileDialogNames() const;
    // Clicks a row with keyboard modifiers.
    void clickFileDialogRow(const QString& name, Qt::KeyboardModifiers modifiers = {});

    // Puts the scripted picker (when `scriptedPicker`) and, without an audio
    // server, the passing playability check into the app's upload services.
    bool installServices(bool scriptedPicker);

    AppDriver& app() { return m_app; }
    tc::testing::ScriptedFilePicker& picker() { return *m_picker; }
    UploadGate& gate() { return m_gate; }

    // A WAV file of `seconds` of a tone in the files folder: of `hertz` when
    // above 0, else its pitch from its name (other names are other
    // recordings).
    QString audioFile(const QString& name, double seconds = 1.0, int hertz = 0);
    // A file with this text.
    QString textFile(const QString& name, const QByteArray& content = "notes");
    // A folder in the files folder.
    QString folder(const QString& name);

    // Clicks the header's upload button and waits for the dialog.
    QQuickItem* openDialog();
    QQuickItem* dialog() const;
    tc::ui::UploadTracksModel* dialogModel() const;
    // The text of the visible item with this object name ("" when absent).
    QString textOf(const QString& objectName) const;
    // The visible items with this name, top to bottom: their `text`.
    QStringList texts(const QString& objectName) const;
    // The track names the main screen lists, top to bottom.
    QStringList trackNames() const;
    // Drops local files or folders on the window at `at` (scene position),
    // as the file manager would.
    void drop(const QStringList& paths, QPointF at);

private:
    AppDriver m_app;

    QTemporaryDir m_files;
    std::shared_ptr<tc::testing::ScriptedFilePicker> m_picker;
    UploadGate m_gate;
    std::shared_ptr<tc::EmbeddedObjectStorage> m_gatedStorage;
};
