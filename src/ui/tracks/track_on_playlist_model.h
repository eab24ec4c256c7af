#pragma once

#include "track_row_states.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <optional>

namespace tc::ui {

// The state of one track row: the marker under the slider, the selected
// marker whose note panel is open, and the note being typed.
//
// Notes save themselves 500 ms after the last keystroke, with exactly
// "note_as_markdown", "updated_at" (this computer's clock) and "updated_by".
// A pending save belongs to the marker it was typed for: it is written at
// once, to that marker, when another marker is selected, the panel closes,
// the marker is deleted, the row goes away or the app quits. No keystroke is
// lost or lands on another marker.
//
// Writes are not caught: a failed write leaves the view as it was (and a line
// in the debug log).
//
// Given `rowStates`, the row's state (selected marker, slider time, note
// text) is kept there by track id as it changes, and a new model for the
// same track takes it back: a row that scrolls out of view and back shows
// what it showed, without taking the keyboard.
class TrackOnPlaylistModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The track document ("tracks/ID").
    Q_PROPERTY(QString trackPath READ trackPath WRITE setTrackPath NOTIFY trackPathChanged)
    // The time under the slider's thumb, in seconds with two decimals.
    Q_PROPERTY(double markerPosition READ markerPosition NOTIFY markerPositionChanged)
    // The selected marker's document path ("" when none: the panel is closed).
    Q_PROPERTY(QString selectedMarkerPath READ selectedMarkerPath NOTIFY selectedMarkerChanged)
    Q_PROPERTY(QString selectedMarkerId READ selectedMarkerId NOTIFY selectedMarkerChanged)
    // The answer of the last delete confirmation (undefined before any).
    Q_PROPERTY(QVariant deleteConfirmed READ deleteConfirmed NOTIFY deleteConfirmedChanged)
    // Where the row's state is kept while the row is out of view (null:
    // nowhere, the state goes with the model).
    Q_PROPERTY(
        tc::ui::TrackRowStates* rowStates READ rowStates WRITE setRowStates NOTIFY rowStatesChanged)
    // The note panel's text as last shown or typed ("" while it is closed).
    Q_PROPERTY(QString noteText READ noteText NOTIFY noteTextChanged)
    // Whether a typed note waits for its save.
    Q_PROPERTY(bool savePending READ savePending NOTIFY savePendingChanged)
    // The display name of the user who last edited the selected marker,
    // from a one-time read of their profile (readEditor); editorLoaded turns
    // true with it.
    Q_PROPERTY(QString editorName READ editorName NOTIFY editorChanged)
    Q_PROPERTY(bool editorLoaded READ editorLoaded NOTIFY editorChanged)
    // The version of the track that plays: a new marker remembers it (when
    // it is past the first).
    Q_PROPERTY(
        int versionNumber READ versionNumber WRITE setVersionNumber NOTIFY versionNumberChanged)

public:
    static constexpr int kNoteSaveDelayMs = 500;

    explicit TrackOnPlaylistModel(QObject* parent = nullptr);
    ~TrackOnPlaylistModel() override;

    QString trackPath() const { return m_trackPath; }
    void setTrackPath(const QString& path);
    TrackRowStates* rowStates() const { return m_rowStates; }
    void setRowStates(TrackRowStates* states);
    QString noteText() const { return m_noteText; }
    double markerPosition() const { return m_markerPosition; }
    QString selectedMarkerPath() const { return m_selectedMarkerPath; }
    QString selectedMarkerId() const;
    QVariant deleteConfirmed() const;
    bool savePending() const { return m_pending.has_value(); }
    QString editorName() const { return m_editorName; }
    bool editorLoaded() const { return m_editorLoaded; }
    int versionNumber() const { return m_versionNumber; }
    void setVersionNumber(int number) {
        if (number == m_versionNumber)
            return;
        m_versionNumber = number;
        emit versionNumberChanged();
    }

    // Stores the slider's value rounded to two decimals.
    Q_INVOKABLE void setMarkerPosition(double seconds);
    // Creates a marker at markerPosition with an empty note and selects it
    // once written (markerOpened follows).
    Q_INVOKABLE void addMarker();
    // A tap on a dot: the selected marker closes the panel (noteCleared),
    // another one is selected (markerOpened with its note).
    Q_INVOKABLE void tapMarker(const QString& markerPath, const QString& note);
    // Opens the panel on a marker (a search hit's): as a tap on its dot, but
    // a marker already selected stays open as it is.
    Q_INVOKABLE void openMarker(const QString& markerPath, const QString& note);
    // The note field's text changed by the user.
    Q_INVOKABLE void noteEdited(const QString& text);
    // Records the confirmation's answer; on true, soft-deletes the selected
    // marker ("is_deleted", "deleted_by") and closes the panel.
    Q_INVOKABLE void answerDelete(const QVariant& confirmed);
    // Writes a pending note now.
    Q_INVOKABLE void flushNote();
    // Reads the display name of the user document `userPath` once, from the
    // user's public profile (the user document is its owner's alone). A
    // missing or unreadable profile gives the signed-in user's own name when
    // `userPath` is theirs, else "".
    Q_INVOKABLE void readEditor(const QString& userPath);
    // "Last edit on <date yMMMd> <time jm> by <name>", in the app's locale.
    Q_INVOKABLE QString lastEditText(const QVariant& updatedAt, const QString& name) const;

signals:
    void trackPathChanged();
    void rowStatesChanged();
    void noteTextChanged();
    void markerPositionChanged();
    void selectedMarkerChanged();
    void deleteConfirmedChanged();
    void savePendingChanged();
    // The panel opened on a marker: the note field shows `note`, takes the
    // focus and puts its cursor at the end.
    void markerOpened(const QString& note);
    // The panel closed: the note field empties.
    void noteCleared();
    void editorChanged();
    void versionNumberChanged();

private:
    struct PendingNote {
        QString markerPath;
        QString text;
    };
    void select(const QString& markerPath);
    void setNoteText(const QString& text);
    void writeNote(const PendingNote& note);
    QString trackId() const;
    // Takes the kept state back, once, when both the track and the map are
    // known; remember() keeps the current one.
    void restore();
    void remember();

    QString m_trackPath;
    double m_markerPosition = 0;
    QString m_selectedMarkerPath;
    QString m_noteText;
    QPointer<TrackRowStates> m_rowStates;
    bool m_restored = false;
    std::optional<bool> m_deleteConfirmed;
    std::optional<PendingNote> m_pending;
    QTimer m_saveTimer;
    QString m_editorName;
    bool m_editorLoaded = false;
    int m_versionNumber = 1;
    quint64 m_editorRead = 0;
    // Notes this row wrote lately, by marker path, with when: the list of
    // markers may still hold the older copy (the store's round trip), and a
    // marker reopened meanwhile must show what was typed, not that copy.
    struct WrittenNote {
        QString text;
        QDateTime at;
    };
    std::map<QString, WrittenNote> m_written;
};

} // namespace tc::ui
