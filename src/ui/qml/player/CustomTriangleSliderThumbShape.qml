import QtQuick
import QtQuick.Shapes

// The marker slider's thumb: a small triangle pointing up, 12 px wide and
// 6 px high, 7 to 13 px above the centre line and 1 px left of the centre,
// in the accent colour at half opacity. Preferred size 30 x 30.
Shape {
    id: root

    implicitWidth: 30
    implicitHeight: 30

    readonly property real cx: width / 2
    readonly property real cy: height / 2

    ShapePath {
        strokeWidth: -1
        fillColor: "#7F6D5FED"
        startX: root.cx - 7; startY: root.cy - 7
        PathLine { x: root.cx + 5; y: root.cy - 7 }
        PathLine { x: root.cx - 1; y: root.cy - 13 }
        PathLine { x: root.cx - 7; y: root.cy - 7 }
    }
}
