/*
 * Runs one track row: it places markers, opens and closes the note panel, and saves or deletes
 * through the signed-in user's store. Typed text goes from noteEdited() into a single pending
 * slot, and the timer, a tap, a deletion, a new track path, quitting or destruction sends it on to
 * writeNote(). Selection, slider time and text change through setters that return early on an
 * equal value and otherwise emit their signal and call remember(), which mirrors the row into the
 * shared row states. Store answers come back later, so their callbacks compare against the current
 * selection or read number before touching what may have moved on.
 */
#include "track_on_playlist_model.h"

#include "core/auth/firebase_auth_manager.h"
#include "core/records/markers_record.h"
#include "core/records/profiles_record.h"
#include "core/store/document_store.h"
#include "core/util/date_time_format.h"
#include "core/util/tracks/track_row_numbers.h"
#include "core/values/timestamp.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QLocale>

namespace tc::ui {

namespace {

void logFailure(const char* what, const Status& status) {
    if (!status)
        qDebug().noquote() << what << status.error().message;
}

} // namespace

// Single-shot, so one pause in typing gives one save; the same slot serves the timer and the
// application's exit.
TrackOnPlaylistModel::TrackOnPlaylistModel(QObject* parent) : QObject(parent) {
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(kNoteSaveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &TrackOnPlaylistModel::flushNote);
    // A note typed just before quitting is written while the store is open.
    connect(QCoreApplication::instance(),
            &QCoreApplication::aboutToQuit,
            this,
            &TrackOnPlaylistModel::flushNote);
}

// Calls writeNote() directly instead of flushNote(), which would emit savePendingChanged from an
// object being destroyed.
TrackOnPlaylistModel::~TrackOnPlaylistModel() {
    // The row goes away: its pending note is written now, to its marker.
    if (m_pending && FirebaseAuthManager::instance())
        writeNote(*m_pending);
}

void TrackOnPlaylistModel::setTrackPath(const QString& path) {
    if (path == m_trackPath)
        return;
    flushNote();
    m_trackPath = path;
    emit trackPathChanged();
    restore();
}

// The pointer is a QPointer: once the states object is destroyed it reads as null, and restore()
// and remember() then do nothing.
void TrackOnPlaylistModel::setRowStates(TrackRowStates* states) {
    if (states == m_rowStates)
        return;
    m_rowStates = states;
    emit rowStatesChanged();
    restore();
}

QString TrackOnPlaylistModel::trackId() const {
    const auto reference = DocumentReference::tryParse(m_trackPath);
    return reference ? reference->id() : QString();
}

// Called from both setters because the track path and the row states may arrive in either order;
// whichever comes second does the work. It emits no markerOpened, which is why a returning row
// does not take the focus.
void TrackOnPlaylistModel::restore() {
    if (m_restored || !m_rowStates || trackId().isEmpty())
        return;
    // Set even when nothing was kept, since remember() stays idle until then. That keeps a fresh
    // model's defaults from overwriting the kept state before it has been read.
    m_restored = true;
    const auto kept = m_rowStates->state(trackId());
    if (!kept)
        return;
    if (kept->markerPosition != m_markerPosition) {
        m_markerPosition = kept->markerPosition;
        emit markerPositionChanged();
    }
    setNoteText(kept->note);
    select(kept->markerPath);
}

void TrackOnPlaylistModel::remember() {
    if (m_rowStates && m_restored)
        m_rowStates->keep(trackId(), {m_selectedMarkerPath, m_markerPosition, m_noteText});
}

void TrackOnPlaylistModel::setNoteText(const QString& text) {
    if (text == m_noteText)
        return;
    m_noteText = text;
    emit noteTextChanged();
    remember();
}

QString TrackOnPlaylistModel::selectedMarkerId() const {
    const auto reference = DocumentReference::tryParse(m_selectedMarkerPath);
    return reference ? reference->id() : QString();
}

QVariant TrackOnPlaylistModel::deleteConfirmed() const {
    return m_deleteConfirmed ? QVariant(*m_deleteConfirmed) : QVariant();
}

void TrackOnPlaylistModel::setMarkerPosition(double seconds) {
    // Rounding comes before the comparison, so slider moves within the same hundredth emit
    // nothing: 12.3456 and 12.3461 both give 12.35.
    const double rounded = roundDoubleToNDecimalPlaces(seconds, 2);
    if (rounded == m_markerPosition)
        return;
    m_markerPosition = rounded;
    emit markerPositionChanged();
    remember();
}

void TrackOnPlaylistModel::addMarker() {
    auto* auth = FirebaseAuthManager::instance();
    const auto track = DocumentReference::tryParse(m_trackPath);
    const auto user = auth ? auth->currentUserReference() : std::nullopt;
    if (!auth || !track || !user)
        return;
    const DocumentReference marker = MarkersRecord::createDoc(*track);
    // Taken once, so the integer and the double field describe the same time even if the slider
    // moves while the write runs.
    const double position = m_markerPosition;
    const Timestamp now = Timestamp::now();
    ValueMap data = createMarkersRecordData({
        .timelineLocationInSeconds = doubleToInteger(position),
        .noteAsMarkdown = QString(),
        .createdAt = now,
        .updatedAt = now,
        .ownerRef = *user,
        .isDeleted = false,
        .timelineLocationInSecondsAsDouble = position,
        .createdBy = *user,
        .updatedBy = *user,
        .deletedBy = std::nullopt,
        .versionNumber =
            m_versionNumber > 1 ? std::optional<qint64>(m_versionNumber) : std::nullopt,
    });
    // The panel opens only after the write succeeds; on failure the selection and any note being
    // typed stay untouched. The flush comes first because the user may have typed into the
    // previously selected marker in the meantime.
    auth->store().set(marker, std::move(data), this, [this, marker](Status status) {
        if (!status) {
            logFailure("Adding a marker failed:", status);
            return;
        }
        flushNote();
        setNoteText(QString());
        select(marker.path());
        emit markerOpened(QString());
    });
}

void TrackOnPlaylistModel::tapMarker(const QString& markerPath, const QString& note) {
    // Must precede the lookup below: it records the text just typed in m_written, so a marker left
    // and quickly reopened finds it there.
    flushNote();
    if (markerPath == m_selectedMarkerPath) {
        setNoteText(QString());
        select(QString());
        emit noteCleared();
        return;
    }
    // Longer than any round trip that a list's copy may lag behind by.
    constexpr qint64 kListLagMs = 10'000;
    QString shown = note;
    // Example: "abc" was typed on a marker whose list copy is still empty. Reopened 2 seconds
    // later it shows "abc"; after more than 10 seconds, or once the list also says "abc", the
    // entry is dropped and the list's text is used.
    if (auto written = m_written.find(markerPath); written != m_written.end()) {
        if (written->second.text == note ||
            written->second.at.msecsTo(QDateTime::currentDateTimeUtc()) > kListLagMs)
            m_written.erase(written); // the list has it (or long since)
        else
            shown = written->second.text;
    }
    // The text is set before the selection, so a handler of selectedMarkerChanged already reads
    // the new marker's note.
    setNoteText(shown);
    select(markerPath);
    emit markerOpened(shown);
}

void TrackOnPlaylistModel::openMarker(const QString& markerPath, const QString& note) {
    if (markerPath.isEmpty() || markerPath == m_selectedMarkerPath)
        return;
    tapMarker(markerPath, note);
}

void TrackOnPlaylistModel::noteEdited(const QString& text) {
    if (m_selectedMarkerPath.isEmpty())
        return;
    const bool wasPending = m_pending.has_value();
    if (m_pending && m_pending->markerPath != m_selectedMarkerPath)
        flushNote();
    m_pending = PendingNote{m_selectedMarkerPath, text};
    setNoteText(text);
    // Restarts a running timer: keystrokes at 0, 300 and 600 ms lead to one write at about 1100
    // ms.
    m_saveTimer.start();
    if (!wasPending)
        emit savePendingChanged();
}

void TrackOnPlaylistModel::flushNote() {
    m_saveTimer.stop();
    if (!m_pending)
        return;
    // The slot is emptied before the signal, so handlers see savePending as false and a nested
    // flushNote() finds nothing to write twice.
    const PendingNote note = *std::exchange(m_pending, std::nullopt);
    emit savePendingChanged();
    writeNote(note);
}

void TrackOnPlaylistModel::writeNote(const PendingNote& note) {
    auto* auth = FirebaseAuthManager::instance();
    const auto marker = DocumentReference::tryParse(note.markerPath);
    const auto user = auth ? auth->currentUserReference() : std::nullopt;
    if (!auth || !marker || !user)
        return;
    m_written[note.markerPath] = WrittenNote{note.text, QDateTime::currentDateTimeUtc()};
    // The context is the auth manager and the callback captures nothing, because the destructor
    // also writes through here and the row is gone when the answer arrives.
    auth->store().update(*marker,
                         ValueMap{{QStringLiteral("note_as_markdown"), Value(note.text)},
                                  {QStringLiteral("updated_at"), Value(Timestamp::now())},
                                  {QStringLiteral("updated_by"), Value(*user)}},
                         auth,
                         [](Status status) { logFailure("Saving a note failed:", status); });
}

void TrackOnPlaylistModel::answerDelete(const QVariant& confirmed) {
    // Three outcomes: true, false, or no answer when the value is invalid or null. Only true
    // passes the check below.
    m_deleteConfirmed = confirmed.isValid() && !confirmed.isNull()
                            ? std::optional<bool>(confirmed.toBool())
                            : std::nullopt;
    emit deleteConfirmedChanged();
    if (m_deleteConfirmed != true)
        return;
    auto* auth = FirebaseAuthManager::instance();
    const auto marker = DocumentReference::tryParse(m_selectedMarkerPath);
    const auto user = auth ? auth->currentUserReference() : std::nullopt;
    if (!auth || !marker || !user)
        return;
    // Written before the deletion, so the timer cannot fire for this note afterwards.
    flushNote();
    auth->store().update(*marker,
                         ValueMap{{QStringLiteral("is_deleted"), Value(true)},
                                  {QStringLiteral("deleted_by"), Value(*user)}},
                         this,
                         [this, path = marker->path()](Status status) {
                             if (!status) {
                                 logFailure("Deleting a marker failed:", status);
                                 return;
                             }
                             // If another marker was selected while the deletion ran, its panel
                             // stays open.
                             if (m_selectedMarkerPath == path) {
                                 setNoteText(QString());
                                 select(QString());
                                 emit noteCleared();
                             }
                         });
}

void TrackOnPlaylistModel::readEditor(const QString& userPath) {
    // Numbers each call so that a late answer is dropped: when read 1 answers after read 2 has
    // begun, finish() sees 1 against 2 and returns.
    const quint64 read = ++m_editorRead;
    auto* auth = FirebaseAuthManager::instance();
    const auto user = DocumentReference::tryParse(userPath);
    const auto finish = [this, read](QString name) {
        if (read != m_editorRead)
            return;
        m_editorName = std::move(name);
        m_editorLoaded = true;
        emit editorChanged();
    };
    if (!auth || !user) {
        finish(QString());
        return;
    }
    if (m_editorLoaded) {
        m_editorLoaded = false;
        emit editorChanged();
    }
    // Another user's document is theirs alone: the name is read from the
    // public profile. Until a user's profile is written (the app writes it
    // whenever it runs signed in), the signed-in user's own name stands in for
    // theirs, and anyone else's is left empty.
    const std::optional<DocumentReference> profile = profileReferenceOf(*user);
    const QString ownName =
        user == auth->currentUserReference() ? auth->currentUserDisplayName() : QString();
    if (!profile) {
        finish(ownName);
        return;
    }
    auth->store().getDocument(*profile, this, [finish, ownName](Result<DocumentSnapshot> result) {
        const Value* value = result ? result->data.find(QStringLiteral("display_name")) : nullptr;
        const QString* name = value ? value->getIf<QString>() : nullptr;
        // A failed read, a missing field and a field that is not a string all fall back to
        // ownName; a stored empty string is shown as it is.
        finish(name ? *name : ownName);
    });
}

QString TrackOnPlaylistModel::lastEditText(const QVariant& updatedAt, const QString& name) const {
    const QLocale locale;
    const QDateTime dateTime = updatedAt.toDateTime();
    // A value that does not convert to a valid date is handed to the formatter as nullopt, not as
    // an invalid QDateTime.
    const std::optional<QDateTime> when =
        dateTime.isValid() ? std::optional<QDateTime>(dateTime) : std::nullopt;
    return QStringLiteral("Last edit on ") + dateTimeFormat(QStringLiteral("yMMMd"), when, locale) +
           u' ' + dateTimeFormat(QStringLiteral("jm"), when, locale) + QStringLiteral(" by ") +
           name;
}

void TrackOnPlaylistModel::select(const QString& markerPath) {
    if (markerPath == m_selectedMarkerPath)
        return;
    m_selectedMarkerPath = markerPath;
    emit selectedMarkerChanged();
    remember();
}

} // namespace tc::ui
