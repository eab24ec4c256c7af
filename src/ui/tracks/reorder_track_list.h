#pragma once

#include "core/records/tracks_record.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace tc::ui {

// The tracks the reorder dialog shows, in the order last read. Every new
// read replaces the whole list (a reset), so a view that moved its rows
// around shows the stored order again.
class ReorderTrackList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by ReorderTracksModel.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        PathRole = Qt::UserRole + 1, // "tracks/ID"
        NameRole,                    // "track_name", "" when none
    };

    using QAbstractListModel::QAbstractListModel;

    int count() const { return static_cast<int>(m_tracks.size()); }
    const std::vector<TracksRecord>& tracks() const { return m_tracks; }
    void reset(std::vector<TracksRecord> tracks);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    std::vector<TracksRecord> m_tracks;
};

} // namespace tc::ui
