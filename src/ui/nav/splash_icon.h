#pragma once

#include <QQuickItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace tc::ui {

// The splash's icon: an image (a "qrc:" or "file:" URL) scaled smoothly,
// once, to the item's size in device pixels and drawn as a texture of its
// own. An Image item would put it in the scene graph's shared texture atlas,
// which the first frame would then make for this one small image: 8 MiB of
// memory (2048 by 1024 pixels for a window of 1200 by 800) that nothing else
// in that frame needs. A source that cannot be read draws nothing.
class SplashIcon : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)

public:
    explicit SplashIcon(QQuickItem* parent = nullptr);

    QUrl source() const { return m_source; }
    void setSource(const QUrl& source);

signals:
    void sourceChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    QUrl m_source;
    bool m_textureStale = true; // the source or the size changed since the texture was made
};

} // namespace tc::ui
