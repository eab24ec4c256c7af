import QtQuick
import QtQuick.Shapes

// The kit's indeterminate spinner: an arc in #6D5FED that grows, shrinks and
// turns. It fills the box its parent gives it (36 × 36 when unbounded) and
// animates only while visible.
Item {
    id: root

    property color color: "#6D5FED"
    property real strokeWidth: Math.max(2, Math.min(width, height) / 10)
    // Whether the spinner is turning (it stops while hidden).
    readonly property bool running: spin.running

    implicitWidth: 36
    implicitHeight: 36

    property real sweep: 30

    Shape {
        id: shape
        anchors.centerIn: parent
        width: Math.min(root.width, root.height)
        height: width
        antialiasing: true

        ShapePath {
            strokeColor: root.color
            strokeWidth: root.strokeWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: shape.width / 2
                centerY: shape.height / 2
                radiusX: Math.max(0, shape.width / 2 - root.strokeWidth / 2)
                radiusY: radiusX
                startAngle: -90
                sweepAngle: root.sweep
            }
        }

        RotationAnimator on rotation {
            id: spin
            from: 0
            to: 360
            duration: 1400
            loops: Animation.Infinite
            running: root.visible
        }
    }

    SequentialAnimation on sweep {
        running: root.visible
        loops: Animation.Infinite
        NumberAnimation { from: 30; to: 270; duration: 700; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 270; to: 30; duration: 700; easing.type: Easing.InOutQuad }
    }
}
