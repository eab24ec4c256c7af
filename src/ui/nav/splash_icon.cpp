#include "splash_icon.h"

#include <QImageReader>
#include <QQmlFile>
#include <QQuickWindow>
#include <QSGImageNode>

namespace tc::ui {

SplashIcon::SplashIcon(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents);
}

void SplashIcon::setSource(const QUrl& source) {
    if (source == m_source)
        return;
    m_source = source;
    m_textureStale = true;
    update();
    emit sourceChanged();
}

void SplashIcon::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        m_textureStale = true;
        update();
    }
}

// Runs on the render thread while the GUI thread waits. A new source or size
// gets a new node (which owns its texture, so the old one goes with it).
QSGNode* SplashIcon::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGImageNode*>(old);
    if (node && !m_textureStale)
        return node;
    delete node;
    m_textureStale = false;
    const QRectF rect = boundingRect();
    if (rect.isEmpty())
        return nullptr;
    QImageReader reader(QQmlFile::urlToLocalFileOrQrc(m_source));
    reader.setScaledSize((rect.size() * window()->effectiveDevicePixelRatio()).toSize());
    const QImage image = reader.read();
    if (image.isNull())
        return nullptr;
    node = window()->createImageNode();
    // No TextureCanUseAtlas: a texture of its own.
    node->setTexture(window()->createTextureFromImage(image));
    node->setOwnsTexture(true);
    node->setFiltering(QSGTexture::Linear);
    node->setRect(rect);
    return node;
}

} // namespace tc::ui
