#pragma once

#include "core/markers/marker_file_picker.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlEngine;
class QJSEngine;

namespace tc::ui {

class MarkerAudio;

// What marker export and import take from the running app: the file
// dialogs. Tests register one with a scripted picker in the ServiceLocator;
// without one the system's dialogs show (SystemMarkerFilePicker).
struct MarkerTransferServices {
    std::shared_ptr<markers::MarkerFilePicker> picker;
};

// Markers in and out (`MarkerTransfer` in QML, one for the app, so an action
// goes on when the view that started it goes away), for the track row's
// menu, the edit-track dialog and the playlist header. Each action reads what it needs through the
// record layer, asks for a file with the marker file dialogs, and says how it ended in the snack
// bar (and in `finished`):
//
// - exportTrack: the track's markers (not deleted, in time order) as a
//   label file, a CUE sheet, a CSV file or a copy of the track's WAV file
//   with cue points, saved all at once (a temporary file renamed into
//   place). "Exported 12 markers to Take 1.txt."
// - importTrack: a label file or a CSV file (by its extension) added to the
//   track as ordinary markers, in one batch, or nothing at all with the
//   reason. "Added 12 markers from Take 1.txt."
// - exportPlaylist: the playlist's tracks and markers as a DJ library file.
//
// Times are converted between the app's and the files' timeline
// (markers::MarkerTimeline): for an MP3, its header is read first. A
// cancelled dialog ends an action without a message. One action at a time
// (`busy`); a second one asked for meanwhile is ignored.
class MarkerTransfer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    enum Format { Labels, CueSheet, Csv, WavCopy };
    Q_ENUM(Format)

    static MarkerTransfer& instance();
    static MarkerTransfer* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    // Takes a parent so that QML uses create() (the shared instance).
    explicit MarkerTransfer(QObject* parent);
    ~MarkerTransfer() override;

    bool busy() const { return m_busy; }

    // Whether a track's audio is a WAV file (its copy with cue points can be
    // exported), from its download URL or local path.
    Q_INVOKABLE static bool isWav(const QString& fileUrl, const QString& sourceFile);

    Q_INVOKABLE void exportTrack(const QString& trackPath, int format);
    Q_INVOKABLE void importTrack(const QString& trackPath);
    Q_INVOKABLE void exportPlaylist(const QString& playlistPath);

signals:
    void busyChanged();
    // An action has ended: what the snack bar says, and whether it worked.
    void finished(bool ok, const QString& message);

private:
    markers::MarkerFilePicker& picker();
    void setBusy(bool busy);
    // Ends the action: the message (none for a cancelled dialog).
    void finish(bool ok, const QString& message);

    std::shared_ptr<markers::MarkerFilePicker> m_systemPicker;
    MarkerAudio* m_audio;
    bool m_busy = false;
};

} // namespace tc::ui
