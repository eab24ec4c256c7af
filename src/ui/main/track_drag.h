#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tc::ui {

// What a dragged track row carries (`TrackDrag` in QML): the drag's key and
// the check that a path names a track document.
class TrackDrag : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString mimeType READ mimeType CONSTANT)

public:
    using QObject::QObject;

    // The drag format of a track row: the track's document path as UTF-8.
    static QString mimeType() { return QStringLiteral("application/x-tunecrate-track"); }
    // Whether `path` names a track document ("tracks/<id>"): only such drags
    // are accepted.
    Q_INVOKABLE static bool isTrackPath(const QString& path);
};

} // namespace tc::ui
