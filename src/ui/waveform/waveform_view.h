#pragma once

#include "core/waveform/peak_summary.h"

#include <QColor>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace tc::ui {

// A track's waveform, drawn by the scene graph as one vertical line per pixel
// column from the bucket's minimum to its maximum, centred in the item. The
// part before `progress` (0 to 1) takes `playedColor`. A source without a
// summary yet shows nothing (the view above it shows that it is analysing);
// a failed one shows a flat line through the middle.
//
// Asks the WaveformService for its source when it is shown.
class WaveformView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor playedColor READ playedColor WRITE setPlayedColor NOTIFY colorsChanged)
    Q_PROPERTY(bool analysing READ analysing NOTIFY statusChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY statusChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY statusChanged)
    // The track's integrated loudness as the row shows it ("−14.2 LUFS"),
    // "" until it is measured.
    Q_PROPERTY(QString loudnessText READ loudnessText NOTIFY statusChanged)

public:
    explicit WaveformView(QQuickItem* parent = nullptr);

    QString source() const { return m_source; }
    void setSource(const QString& source);
    double progress() const { return m_progress; }
    void setProgress(double progress);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    QColor playedColor() const { return m_playedColor; }
    void setPlayedColor(const QColor& color);

    bool analysing() const;
    bool failed() const;
    bool ready() const { return m_summary && !m_summary->isFlat(); }
    QString loudnessText() const;

    // The vertex count of the last drawing (for tests and benchmarks).
    int drawnColumns() const { return m_drawnColumns; }

signals:
    void sourceChanged();
    void progressChanged();
    void colorsChanged();
    void statusChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void ask();
    void onServiceChanged(const QString& source);

    QString m_source;
    double m_progress = 0;
    QColor m_color = QColor(0x95, 0xA1, 0xAC);
    QColor m_playedColor = QColor(0x6D, 0x5F, 0xED);
    std::shared_ptr<const PeakSummary> m_summary;
    bool m_geometryDirty = true;
    int m_drawnColumns = 0;
};

} // namespace tc::ui
