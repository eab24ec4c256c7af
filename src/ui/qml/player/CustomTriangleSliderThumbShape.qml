import QtQuick
import QtQuick.Shapes
import Tunecrate

// The marker slider's thumb: a small triangle pointing up, 12 px wide and
// 6 px high, 7 to 13 px above the centre line and 1 px left of the centre,
// in the accent colour at half opacity. Preferred size 30 x 30.
//
// In the track row the triangle lies on the player's seek bar, whose played
// part is the accent colour too: a rim in the card's own colour keeps it
// visible there, in either theme.
Shape {
    id: root

    property color fillColor: "#7F6D5FED"
    property color rimColor: LoomkitTheme.primaryBackground

    implicitWidth: 30
    implicitHeight: 30

    readonly property real cx: width / 2
    readonly property real cy: height / 2

    ShapePath {
        strokeWidth: 1.5
        strokeColor: root.rimColor
        joinStyle: ShapePath.MiterJoin
        fillColor: root.fillColor
        startX: root.cx - 7; startY: root.cy - 7
        PathLine { x: root.cx + 5; y: root.cy - 7 }
        PathLine { x: root.cx - 1; y: root.cy - 13 }
        PathLine { x: root.cx - 7; y: root.cy - 7 }
    }
}
