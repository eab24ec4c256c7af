/*
 * Draws the waveform of one source as vertical lines, one per pixel column, in the Qt Quick scene
 * graph. The setters and the service's changed() signal only store state, set m_geometryDirty and
 * call update(); updatePaintNode() rebuilds the vertices later, when the flag is set. It may run
 * on the render thread, but the GUI thread is blocked meanwhile, so it reads the members without a
 * lock. ask() requests the analysis once the item is complete, visible and has a source.
 */
#include "waveform_view.h"

#include "waveform_service.h"

#include <QSGFlatColorMaterial>
#include <QSGGeometryNode>
#include <QSGVertexColorMaterial>

#include <algorithm>
#include <cmath>

namespace tc::ui {

WaveformView::WaveformView(QQuickItem* parent) : QQuickItem(parent) {
    // Without this flag the scene graph never calls updatePaintNode().
    setFlag(ItemHasContents, true);
    connect(&WaveformService::instance(),
            &WaveformService::changed,
            this,
            &WaveformView::onServiceChanged);
}

void WaveformView::setSource(const QString& source) {
    if (source == m_source)
        return;
    m_source = source;
    // A source analysed before shows at once; for an unknown one this is null, which clears the
    // previous waveform.
    m_summary = WaveformService::instance().summary(source);
    m_geometryDirty = true;
    emit sourceChanged();
    emit statusChanged();
    // request() can emit changed() before it returns, and onServiceChanged() compares that with
    // m_source, so the new source must be stored by now.
    ask();
    update();
}

void WaveformView::setProgress(double progress) {
    // NaN would pass through clamp() unchanged, so it is turned into 0 first.
    progress = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    // qFuzzyCompare() is relative and useless near 0; adding 1 to both sides avoids that.
    if (qFuzzyCompare(progress + 1, m_progress + 1))
        return;
    m_progress = progress;
    m_geometryDirty = true;
    emit progressChanged();
    update();
}

void WaveformView::setColor(const QColor& color) {
    if (color == m_color)
        return;
    m_color = color;
    m_geometryDirty = true;
    emit colorsChanged();
    update();
}

void WaveformView::setPlayedColor(const QColor& color) {
    if (color == m_playedColor)
        return;
    m_playedColor = color;
    m_geometryDirty = true;
    emit colorsChanged();
    update();
}

QString WaveformView::loudnessText() const {
    return ready() && m_summary->loudness ? tc::loudnessText(m_summary->loudness->integratedLufs)
                                          : QString();
}

bool WaveformView::analysing() const {
    return WaveformService::instance().status(m_source) == WaveformService::Status::Analysing;
}

bool WaveformView::failed() const {
    return WaveformService::instance().status(m_source) == WaveformService::Status::Failed;
}

// A source set while QML is still building the item was held back by ask(), so it is requested
// here.
void WaveformView::componentComplete() {
    QQuickItem::componentComplete();
    ask();
}

void WaveformView::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemVisibleHasChanged && value.boolValue)
        ask();
}

void WaveformView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // The vertices are in item coordinates, so a mere move needs no new geometry.
    if (newGeometry.size() != oldGeometry.size()) {
        m_geometryDirty = true;
        update();
    }
}

void WaveformView::ask() {
    // Repeated calls do no harm, as request() ignores a source it already knows.
    if (isComponentComplete() && isVisible() && !m_source.isEmpty())
        WaveformService::instance().request(m_source);
}

void WaveformView::onServiceChanged(const QString& source) {
    if (source != m_source)
        return;
    m_summary = WaveformService::instance().summary(source);
    m_geometryDirty = true;
    emit statusChanged();
    update();
}

namespace {

QSGGeometry::ColoredPoint2D vertex(float x, float y, const QColor& c) {
    QSGGeometry::ColoredPoint2D v{};
    // Premultiplied alpha, as the vertex colour material expects.
    const float a = static_cast<float>(c.alphaF());
    // White at alpha 0.2 becomes 51 in all four bytes.
    v.set(x,
          y,
          static_cast<uchar>(std::lround(c.redF() * a * 255)),
          static_cast<uchar>(std::lround(c.greenF() * a * 255)),
          static_cast<uchar>(std::lround(c.blueF() * a * 255)),
          static_cast<uchar>(std::lround(a * 255)));
    return v;
}

} // namespace

QSGNode* WaveformView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGGeometryNode*>(old);
    const int columns = std::max(0, static_cast<int>(std::floor(width())));
    const bool flat = !m_summary || m_summary->isFlat();
    // A flat summary is drawn only for a failed source. Otherwise the old node is deleted here and
    // null returned, which leaves the item empty.
    if (columns == 0 || height() <= 0 || (flat && !failed())) {
        delete node;
        m_drawnColumns = 0;
        return nullptr;
    }
    if (!node) {
        node = new QSGGeometryNode;
        auto* geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0, 0);
        // Each pair of vertices is a line of its own, hence two per column below.
        geometry->setDrawingMode(QSGGeometry::DrawLines);
        geometry->setLineWidth(1);
        node->setGeometry(geometry);
        // The node frees its geometry and material, so deleting the node is enough.
        node->setFlag(QSGNode::OwnsGeometry);
        node->setMaterial(new QSGVertexColorMaterial);
        node->setFlag(QSGNode::OwnsMaterial);
        // A new node has no vertices and must be filled even if nothing else changed.
        m_geometryDirty = true;
    }
    if (!m_geometryDirty)
        return node;
    m_geometryDirty = false;

    QSGGeometry* geometry = node->geometry();
    const float mid = static_cast<float>(height() / 2);
    const float half = static_cast<float>(height() / 2);
    if (flat) {
        geometry->allocate(2);
        auto* v = geometry->vertexDataAsColoredPoint2D();
        v[0] = vertex(0, mid, m_color);
        v[1] = vertex(static_cast<float>(width()), mid, m_color);
        m_drawnColumns = 0;
    } else {
        const PeakSummary::Level* level = m_summary->levelFor(columns);
        const auto buckets = static_cast<int>(level->min.size());
        geometry->allocate(columns * 2);
        auto* v = geometry->vertexDataAsColoredPoint2D();
        // At progress 0.25 and 200 columns this is 50: columns 0 to 49 get the played colour.
        const int playedColumns = static_cast<int>(std::lround(m_progress * columns));
        for (int x = 0; x < columns; ++x) {
            // The buckets under this column, joined.
            const int first = x * buckets / columns;
            // With 300 buckets on 200 columns, column 0 takes bucket 0 and column 1 takes buckets
            // 1 and 2. With fewer buckets than columns, the max() still gives each column one
            // bucket, and neighbours share it.
            const int last = std::max(first + 1, (x + 1) * buckets / columns);
            std::int8_t low = level->min[static_cast<size_t>(first)];
            std::int8_t high = level->max[static_cast<size_t>(first)];
            for (int b = first + 1; b < last; ++b) {
                low = std::min(low, level->min[static_cast<size_t>(b)]);
                high = std::max(high, level->max[static_cast<size_t>(b)]);
            }
            // At least one pixel, so silence still shows as a line.
            float top = mid - static_cast<float>(high) / 127.0f * half;
            // y grows downwards, so peaks are subtracted: at height 100, a high of 127 gives top 0
            // and a low of -127 gives bottom 100.
            float bottom = mid - static_cast<float>(low) / 127.0f * half;
            if (bottom - top < 1) {
                top = mid - 0.5f;
                bottom = mid + 0.5f;
            }
            const QColor& c = x < playedColumns ? m_playedColor : m_color;
            // The half pixel centres the line on its column.
            const float cx = static_cast<float>(x) + 0.5f;
            v[2 * x] = vertex(cx, top, c);
            v[2 * x + 1] = vertex(cx, bottom, c);
        }
        m_drawnColumns = columns;
    }
    // The scene graph takes up the changed vertices only when the node is marked.
    node->markDirty(QSGNode::DirtyGeometry);
    return node;
}

} // namespace tc::ui
