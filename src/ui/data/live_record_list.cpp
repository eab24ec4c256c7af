/*
 * Feeds QML views with a live list of sets, playlists, tracks or markers. Changes to kind, parent,
 * activity or signed-in user lead to restart, which drops the old subscriptions, empties the list
 * and opens the query for the new state. Every snapshot is turned into plain Row values by the
 * rowOf overloads and handed to applyRows, which alters the model step by step so that views keep
 * their delegates and scroll position. Nothing is queried before componentComplete, so that QML
 * can set all properties first.
 */
#include "live_record_list.h"

#include "core/auth/firebase_auth_manager.h"
#include "core/records/markers_record.h"
#include "core/records/playlists_record.h"
#include "core/records/record_queries.h"
#include "core/records/sets_record.h"
#include "core/records/tracks_record.h"
#include "nav/app_state_notifier.h"

#include <QHash>
#include <QTimer>

#include <utility>

namespace tc::ui {

namespace {

QString refPath(const std::optional<DocumentReference>& ref) {
    return ref ? ref->path() : QString();
}

// The common part of the overloads below. Fields that a kind does not fill keep the defaults of
// Row.
LiveRecordList::Row rowOf(const FirestoreRecord& record, const QString& name, double order) {
    LiveRecordList::Row row;
    row.docId = record.reference().id();
    row.path = record.reference().path();
    row.name = name;
    row.order = order;
    return row;
}

LiveRecordList::Row rowOf(const SetsRecord& set) {
    return rowOf(set, set.setName(), set.order());
}

LiveRecordList::Row rowOf(const PlaylistsRecord& playlist) {
    LiveRecordList::Row row = rowOf(playlist, playlist.playlistName(), playlist.order());
    row.parentPath = refPath(playlist.setRef());
    return row;
}

LiveRecordList::Row rowOf(const TracksRecord& track) {
    LiveRecordList::Row row = rowOf(track, track.trackName(), track.order());
    row.parentPath = refPath(track.playlistRef());
    row.duration = track.timelineDurationInSeconds();
    row.durationAsDouble = track.timelineDurationInSecondsAsDouble();
    row.fileUrl = track.trackFileUrl();
    row.sourceFile = track.sourceFilePath();
    row.createdBy = refPath(track.createdBy());
    row.version = track.versionNumberOrFirst();
    return row;
}

// Markers reuse the general fields: the note is the name, the exact position in seconds is the
// order, and the whole seconds are the duration. A marker at 12.5 s thus has order 12.5. The
// parent path comes from the marker's own location, collection first and then the document that
// holds it, which exists because markers are queried beneath a parent document.
LiveRecordList::Row rowOf(const MarkersRecord& marker) {
    LiveRecordList::Row row =
        rowOf(marker, marker.noteAsMarkdown(), marker.timelineLocationInSecondsAsDouble());
    row.parentPath = marker.reference().parent().parent()->path();
    row.duration = marker.timelineLocationInSeconds();
    row.version = marker.versionNumberOrFirst();
    return row;
}

QString signedInUid() {
    auto* auth = FirebaseAuthManager::instance();
    return auth ? auth->currentUserUid() : QString();
}

// The record type R picks the matching rowOf overload at compile time, so a new kind needs only
// its own overload.
template <typename R> std::vector<LiveRecordList::Row> rowsOf(const std::vector<R>& records) {
    std::vector<LiveRecordList::Row> rows;
    rows.reserve(records.size());
    for (const R& record : records)
        rows.push_back(rowOf(record));
    return rows;
}

} // namespace

LiveRecordList::LiveRecordList(QObject* parent) : QAbstractListModel(parent) {
    connect(&AppStateNotifier::instance(), &AppStateNotifier::stateChanged, this, [this] {
        // The notifier also reports changes that leave the user the same; comparing ids avoids a
        // needless new query for those.
        if (signedInUid() != m_uid)
            scheduleRestart();
    });
}

LiveRecordList::~LiveRecordList() = default;

void LiveRecordList::setKind(Kind kind) {
    if (kind == m_kind)
        return;
    m_kind = kind;
    emit kindChanged();
    scheduleRestart();
}

void LiveRecordList::setParentPath(const QString& path) {
    if (path == m_parentPath)
        return;
    m_parentPath = path;
    emit parentPathChanged();
    scheduleRestart();
}

void LiveRecordList::setActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    emit activeChanged();
    scheduleRestart();
}

void LiveRecordList::componentComplete() {
    m_complete = true;
    restart();
}

// Gathers several property changes into one restart. If a binding changes kind and parentPath in
// the same turn of the event loop, the first call sets the timer, the second returns early, and
// restart sees both new values. Before componentComplete nothing is scheduled, since that method
// restarts by itself.
void LiveRecordList::scheduleRestart() {
    if (!m_complete || m_restartPending)
        return;
    m_restartPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before restart, so that a property changed by a handler during the restart can
        // schedule another one.
        m_restartPending = false;
        restart();
    });
}

void LiveRecordList::setLive(bool live) {
    if (live == m_live)
        return;
    m_live = live;
    emit liveChanged();
}

void LiveRecordList::restart() {
    // The old subscriptions end before any state changes, so that rows of the former query are not
    // delivered into the new list.
    m_subscription.cancel();
    m_liveness.cancel();
    auto* auth = FirebaseAuthManager::instance();
    // Remembered as the user this query belongs to; the constructor's handler compares against it.
    m_uid = signedInUid();
    const bool wasLoaded = m_loaded;
    m_loaded = false;
    const bool needsParent = m_kind != Sets;
    const auto parent = needsParent ? DocumentReference::tryParse(m_parentPath)
                                    : std::optional<DocumentReference>();
    if (!auth || !m_active || m_uid.isEmpty() || (needsParent && !parent)) {
        // Without a query there is no connection to wait for, so the list counts as live, while
        // loaded stays false. This covers an inactive list, a signed-out user and a parent path
        // that does not parse.
        setLive(true);
        applyRows({});
        if (wasLoaded)
            emit loadedChanged();
        return;
    }
    if (wasLoaded)
        emit loadedChanged();
    // A new query starts from an empty list, so that rows of another parent
    // never show under this one.
    applyRows({});

    DocumentStore& store = auth->store();
    m_liveness = store.watchLive(this, [this](bool live) { setLive(live); });
    // The watch is set up first and the present state read after it, so the property is right even
    // if no change is ever reported.
    setLive(store.isLive());
    const QString uid = m_uid;
    // Copied into the query callbacks below, because this local is gone when restart returns. The
    // rows are applied before loaded turns true, so a view reacting to loadedChanged finds them in
    // place. An empty first snapshot also sets loaded, which tells "no rows" from "not known yet".
    const auto deliver = [this](std::vector<Row> rows) {
        applyRows(std::move(rows));
        if (!m_loaded) {
            m_loaded = true;
            emit loadedChanged();
        }
    };
    switch (m_kind) {
    case Sets:
        // Sets have no parent: the uid in read_allowed alone decides which ones appear. The uid is
        // captured by value, as m_uid may change later.
        m_subscription = querySetsRecord(
            store,
            [uid](Query q) {
                return q.whereArrayContains(QStringLiteral("read_allowed"), Value(uid))
                    .whereEqualTo(QStringLiteral("is_deleted"), Value(false))
                    .orderBy(QStringLiteral("set_name"));
            },
            this,
            [deliver](std::vector<SetsRecord> sets) { deliver(rowsOf(sets)); });
        break;
    case Playlists:
        m_subscription = queryPlaylistsRecord(
            store,
            [uid, set = *parent](Query q) {
                return q.whereEqualTo(QStringLiteral("set_ref"), Value(set))
                    .whereEqualTo(QStringLiteral("is_deleted"), Value(false))
                    .whereArrayContains(QStringLiteral("read_allowed"), Value(uid))
                    .orderBy(QStringLiteral("playlist_name"));
            },
            this,
            [deliver](std::vector<PlaylistsRecord> playlists) { deliver(rowsOf(playlists)); });
        break;
    case Tracks:
        m_subscription = queryTracksRecord(
            store,
            [uid, playlist = *parent](Query q) {
                return q.whereEqualTo(QStringLiteral("playlist_ref"), Value(playlist))
                    .whereEqualTo(QStringLiteral("is_deleted"), Value(false))
                    .whereArrayContains(QStringLiteral("read_allowed"), Value(uid))
                    .orderBy(QStringLiteral("order"));
            },
            this,
            [deliver](std::vector<TracksRecord> tracks) { deliver(rowsOf(tracks)); });
        break;
    case Markers:
        // Here the parent is passed as the document to query beneath, not as a field filter like
        // those of playlists and tracks.
        m_subscription = queryMarkersRecord(
            store,
            *parent,
            [](Query q) { return q.whereEqualTo(QStringLiteral("is_deleted"), Value(false)); },
            this,
            [deliver](std::vector<MarkersRecord> markers) { deliver(rowsOf(markers)); });
        break;
    }
}

// Changes m_rows into the given rows with the smallest model signals, using docId as the key. For
// example, A, B, C becoming C, A, D removes B, moves C above A, leaves A alone and inserts D at
// the end. Each change to m_rows must stay between its begin and end call, or attached views lose
// track of the rows.
void LiveRecordList::applyRows(std::vector<Row> rows) {
    const int before = count();
    // Filling an empty list is a single insertion, so views get one signal for the whole first
    // snapshot.
    if (m_rows.empty() && !rows.empty()) {
        beginInsertRows({}, 0, static_cast<int>(rows.size()) - 1);
        m_rows = std::move(rows);
        endInsertRows();
        emit countChanged();
        return;
    }
    // 1. Remove the rows whose ids are gone (from the end, in runs).
    QSet<QString> wanted;
    wanted.reserve(static_cast<qsizetype>(rows.size()));
    for (const Row& row : rows)
        wanted.insert(row.docId);
    for (int i = count() - 1; i >= 0;) {
        if (wanted.contains(m_rows[static_cast<size_t>(i)].docId)) {
            --i;
            continue;
        }
        // Extends the run downwards while the neighbours are gone too. From A, B, C, D with A and
        // D wanted, i stops at 2, first becomes 1, and rows 1 to 2 leave in one signal. Going from
        // the end keeps the lower indexes valid.
        int first = i;
        while (first > 0 && !wanted.contains(m_rows[static_cast<size_t>(first - 1)].docId))
            --first;
        beginRemoveRows({}, first, i);
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + i + 1);
        endRemoveRows();
        i = first - 1;
    }
    // 2. Walk the wanted order: move an existing row up into place, or
    //    insert a new one. Rows after position i are the not yet placed ones.
    QHash<QString, int> position;
    // An insertion or move at i shifts rows only from i onwards, so the entries before it remain
    // correct and are not renewed.
    const auto reindex = [&](int from) {
        for (int k = from; k < count(); ++k)
            position.insert(m_rows[static_cast<size_t>(k)].docId, k);
    };
    reindex(0);
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        Row& target = rows[static_cast<size_t>(i)];
        const auto found = position.constFind(target.docId);
        if (found == position.constEnd()) {
            beginInsertRows({}, i, i);
            m_rows.insert(m_rows.begin() + i, target);
            endInsertRows();
            reindex(i);
            continue;
        }
        const int at = found.value();
        if (at != i) {
            // Rows before i are already placed, so a row found elsewhere lies below i and moves
            // up. That keeps the destination outside the moved range, as beginMoveRows demands.
            beginMoveRows({}, at, at, {}, i);
            Row moved = std::move(m_rows[static_cast<size_t>(at)]);
            m_rows.erase(m_rows.begin() + at);
            m_rows.insert(m_rows.begin() + i, std::move(moved));
            endMoveRows();
            reindex(i);
        }
        // Compares whole rows, so an unchanged one causes no signal. Without a role list,
        // dataChanged makes views read all roles again.
        if (!(m_rows[static_cast<size_t>(i)] == target)) {
            m_rows[static_cast<size_t>(i)] = std::move(target);
            emit dataChanged(index(i), index(i));
        }
    }
    // Compares with the count at the start: one row removed and another inserted gives no
    // countChanged.
    if (count() != before)
        emit countChanged();
}

int LiveRecordList::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : count();
}

QVariant LiveRecordList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const Row& row = m_rows[static_cast<size_t>(index.row())];
    switch (role) {
    case DocIdRole:
        return row.docId;
    case PathRole:
        return row.path;
    case NameRole:
    case Qt::DisplayRole:
        return row.name;
    case OrderRole:
        return row.order;
    case ParentPathRole:
        return row.parentPath;
    case DurationRole:
        return row.duration;
    case DurationAsDoubleRole:
        return row.durationAsDouble;
    case FileUrlRole:
        return row.fileUrl;
    case SourceFileRole:
        return row.sourceFile;
    case CreatedByRole:
        return row.createdBy;
    case VersionRole:
        return row.version;
    default:
        return {};
    }
}

QHash<int, QByteArray> LiveRecordList::roleNames() const {
    return {{DocIdRole, "docId"},
            {PathRole, "path"},
            {NameRole, "name"},
            {OrderRole, "order"},
            {ParentPathRole, "parentPath"},
            {DurationRole, "duration"},
            {DurationAsDoubleRole, "durationAsDouble"},
            {FileUrlRole, "fileUrl"},
            {SourceFileRole, "sourceFile"},
            {CreatedByRole, "createdBy"},
            {VersionRole, "version"}};
}

// Builds the map from roleNames, so a role added there and in data appears here too. An index out
// of range gives an empty map.
QVariantMap LiveRecordList::get(int index) const {
    QVariantMap map;
    if (index < 0 || index >= count())
        return map;
    const auto names = roleNames();
    for (auto it = names.begin(); it != names.end(); ++it)
        map.insert(QString::fromLatin1(it.value()), data(this->index(index), it.key()));
    return map;
}

QStringList LiveRecordList::ids() const {
    QStringList list;
    list.reserve(count());
    for (const Row& row : m_rows)
        list.append(row.docId);
    return list;
}

// A linear search from the top; -1 means that the id is not in the list at the moment. The index
// holds only until the next snapshot is applied.
int LiveRecordList::indexOfId(const QString& docId) const {
    for (int i = 0; i < count(); ++i) {
        if (m_rows[static_cast<size_t>(i)].docId == docId)
            return i;
    }
    return -1;
}

} // namespace tc::ui
