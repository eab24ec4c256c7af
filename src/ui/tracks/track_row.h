#pragma once

#include "core/util/tracks/track_row_numbers.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tc::ui {

// The track row's small functions for QML, as the singleton `TrackRow`.
class TrackRow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit TrackRow(QObject* parent = nullptr) : QObject(parent) {}

    // Where a marker dot sits along the timeline: -1 (start) to 1 (end), or
    // -100 when it is not drawn.
    Q_INVOKABLE static double getMarkerStackXCoordinate(double markerSeconds, double trackSeconds) {
        return tc::getMarkerStackXCoordinate(markerSeconds, trackSeconds);
    }
    Q_INVOKABLE static double roundDoubleToNDecimalPlaces(double value, int decimals) {
        return tc::roundDoubleToNDecimalPlaces(value, decimals);
    }
    // "m:ss" (75 gives "1:15").
    Q_INVOKABLE static QString formatSecondsAsMSS(qint64 seconds) {
        return tc::formatSecondsAsMSS(seconds);
    }
};

} // namespace tc::ui
