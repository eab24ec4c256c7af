#pragma once

#include "core/records/playlists_record.h"
#include "new_container_model.h"

#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tc::ui {

// The new playlist dialog's model: a playlist in the set at `setPath`, owned
// by and shared only with the signed-in user, "order" -10, audited under
// "playlist_name". Once created (by either way) it becomes the selected
// playlist (persisted, and LKAppState notifies); PlaybackStarted is left as
// it is.
class NewPlaylistModel : public NewContainerModel {
    Q_OBJECT
    QML_ELEMENT
    // The document path of the set that receives the playlist ("sets/ID").
    Q_PROPERTY(QString setPath MEMBER m_setPath NOTIFY setPathChanged)

public:
    using NewContainerModel::NewContainerModel;

    const std::optional<PlaylistsRecord>& playlistCreatedByEnter() const { return m_byEnter; }
    const std::optional<PlaylistsRecord>& playlistCreatedByButton() const { return m_byButton; }

signals:
    void setPathChanged();

protected:
    CollectionReference collection() const override { return PlaylistsRecord::collection(); }
    CollectionName auditCollectionName() const override { return CollectionName::playlists; }
    QString nameKey() const override { return QStringLiteral("playlist_name"); }
    std::optional<ValueMap> documentFields(const QString& name,
                                           const DocumentReference& user,
                                           QString* error) const override;
    void
    keepRecord(const DocumentReference& reference, const ValueMap& data, bool byButton) override;
    void afterCreated(const DocumentReference& reference) override;

private:
    QString m_setPath;
    std::optional<PlaylistsRecord> m_byEnter;
    std::optional<PlaylistsRecord> m_byButton;
};

} // namespace tc::ui
