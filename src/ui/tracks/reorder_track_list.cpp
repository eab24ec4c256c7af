/*
 * Holds the tracks of the last read as a flat list and serves each row's path and name to views by
 * role.
 */
#include "reorder_track_list.h"

namespace tc::ui {

void ReorderTrackList::reset(std::vector<TracksRecord> tracks) {
    const int before = count();
    beginResetModel();
    m_tracks = std::move(tracks);
    endResetModel();
    // The reset already makes views reread the rows, so replacing 3 tracks with 3 others emits no
    // countChanged.
    if (count() != before)
        emit countChanged();
}

int ReorderTrackList::rowCount(const QModelIndex& parent) const {
    // No row has children, so a valid parent has 0 rows.
    return parent.isValid() ? 0 : count();
}

QVariant ReorderTrackList::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TracksRecord& track = m_tracks[static_cast<size_t>(index.row())];
    switch (role) {
    case PathRole:
        return track.reference().path();
    case NameRole:
        return track.trackName();
    default:
        return {};
    }
}

QHash<int, QByteArray> ReorderTrackList::roleNames() const {
    return {{PathRole, "path"}, {NameRole, "name"}};
}

} // namespace tc::ui
