#pragma once

#include "edit_container_model.h"

#include <QtQml/qqmlregistration.h>

namespace tc::ui {

// The edit playlist dialog's model: renames "playlist_name" (a save by the button
// writes the audit entry after the update) and deletes the playlist softly.
class EditPlaylistModel : public EditContainerModel {
    Q_OBJECT
    QML_ELEMENT

public:
    using EditContainerModel::EditContainerModel;

protected:
    CollectionName auditCollectionName() const override { return CollectionName::playlists; }
    QString nameKey() const override { return QStringLiteral("playlist_name"); }
    bool auditsBeforeUpdate() const override { return false; }
    void readName(DocumentStore& store,
                  const DocumentReference& reference,
                  std::function<void(Result<QString>)> done) override;
};

} // namespace tc::ui
