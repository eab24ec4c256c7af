#pragma once

#include "core/store/subscription.h"

#include <QAbstractListModel>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <utility> // before subscription.h, which uses std::exchange
#include <vector>

namespace tc::ui {

// A live list of the signed-in user's sets, the playlists of one set, the
// tracks of one playlist or the markers of one track, as a list model for QML
// views.
//
//   sets       "read_allowed" contains the user, not deleted, by "set_name"
//   playlists  "set_ref" == parentPath, not deleted, readable, by "playlist_name"
//   tracks     "playlist_ref" == parentPath, not deleted, readable, by "order"
//   markers    the "markers" under the track parentPath, not deleted, in the
//              store's order; a row's name is the note (markdown source),
//              its order the time in seconds as chosen
//              ("timeline_location_in_seconds_as_double") and its duration
//              the time rounded to whole seconds
//
// Each new result is applied as the smallest set of row removals, moves,
// insertions and data changes, keyed by document id: a row's delegate (and
// the state it keeps) survives reorders and edits of other rows. `loaded`
// turns true with the first result; a failed query keeps the last result (or
// none) and is logged by the query layer. `live` follows the store's word
// on whether live results are current. The query runs while `active` is
// true and the component is complete; it restarts when the kind, the parent
// or the signed-in user changes.
class LiveRecordList : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(Kind kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(QString parentPath READ parentPath WRITE setParentPath NOTIFY parentPathChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    // False while the store says its live results are not current (the
    // hosted database cannot be reached for a while): the rows are the last
    // ones known.
    Q_PROPERTY(bool live READ live NOTIFY liveChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Kind { Sets, Playlists, Tracks, Markers };
    Q_ENUM(Kind)

    enum Role {
        DocIdRole = Qt::UserRole + 1,
        PathRole,
        NameRole,
        OrderRole,
        ParentPathRole,
        DurationRole,         // tracks: timeline_duration_in_seconds
        DurationAsDoubleRole, // tracks: timeline_duration_in_seconds_as_double
        FileUrlRole,          // tracks: track_file_url
        SourceFileRole,       // tracks: source_file_path
        CreatedByRole,        // tracks: created_by, as "users/<uid>"
        // tracks: the version that plays; markers: the version the marker
        // was made on (1 for either without a number)
        VersionRole,
    };

    // One row as shown.
    struct Row {
        QString docId;
        QString path;
        QString name;
        double order = 0;
        QString parentPath;
        qint64 duration = 0;
        double durationAsDouble = 0;
        QString fileUrl;
        QString sourceFile;
        QString createdBy;
        qint64 version = 1;
        friend bool operator==(const Row&, const Row&) = default;
    };

    explicit LiveRecordList(QObject* parent = nullptr);
    ~LiveRecordList() override;

    Kind kind() const { return m_kind; }
    void setKind(Kind kind);
    QString parentPath() const { return m_parentPath; }
    void setParentPath(const QString& path);
    bool active() const { return m_active; }
    void setActive(bool active);
    bool loaded() const { return m_loaded; }
    bool live() const { return m_live; }
    int count() const { return static_cast<int>(m_rows.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row at `index` as a map of the role names ({} out of range).
    Q_INVOKABLE QVariantMap get(int index) const;
    // The document ids in list order.
    Q_INVOKABLE QStringList ids() const;
    Q_INVOKABLE int indexOfId(const QString& docId) const;

    // Replaces the rows by `rows` with the fewest model changes (public for
    // tests; the live query calls it).
    void applyRows(std::vector<Row> rows);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void kindChanged();
    void parentPathChanged();
    void activeChanged();
    void loadedChanged();
    void liveChanged();
    void countChanged();

private:
    void scheduleRestart();
    void restart();
    void setLive(bool live);

    Kind m_kind = Sets;
    QString m_parentPath;
    bool m_active = true;
    bool m_complete = false;
    bool m_restartPending = false;
    bool m_loaded = false;
    bool m_live = true;
    Subscription m_liveness;
    QString m_uid;
    Subscription m_subscription;
    std::vector<Row> m_rows;
};

} // namespace tc::ui
