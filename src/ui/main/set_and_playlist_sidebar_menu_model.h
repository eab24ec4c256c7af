#pragma once

#include "kit/loomkit_model.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tc::ui {

// The sidebar's model: which playlist row a dragged track hovers, and the
// move of a dropped track.
class SetAndPlaylistSidebarMenuModel : public LoomkitModel {
    Q_OBJECT
    QML_ELEMENT
    // The playlist row under a dragged track (its document path); "" = none.
    Q_PROPERTY(QString dragOverPlaylistRef READ dragOverPlaylistRef WRITE setDragOverPlaylistRef
                   NOTIFY dragOverPlaylistRefChanged)

public:
    using LoomkitModel::LoomkitModel;

    QString dragOverPlaylistRef() const { return m_dragOverPlaylistRef; }
    void setDragOverPlaylistRef(const QString& path);

    // Moves the track to the playlist: exactly "playlist_ref" and "order"
    // (the clock in whole seconds, as a floating-point number) are written;
    // once written, "Track is moved to <playlistName>" shows for 4 s and the
    // drag-over mark is cleared. A failed write changes nothing else.
    // `done` (optional) receives whether the write succeeded.
    Q_INVOKABLE void moveTrack(const QString& trackPath,
                               const QString& playlistPath,
                               const QString& playlistName,
                               const QJSValue& done = QJSValue());

signals:
    void dragOverPlaylistRefChanged();

private:
    QString m_dragOverPlaylistRef;
};

} // namespace tc::ui
