import QtQuick
import QtQuick.Shapes

// The "G" of the Google sign-in button, drawn from the same outlines as
// assets/images/google_g.svg: in its four colours, or all in `color` when
// `multicolor` is false.
Item {
    id: root

    property real size: 24
    property bool multicolor: true
    property color color: "black"

    implicitWidth: size
    implicitHeight: size

    Shape {
        width: 24
        height: 24
        scale: root.size / 24
        transformOrigin: Item.TopLeft
        antialiasing: true

        ShapePath {
            strokeWidth: 4
            fillColor: "transparent"
            capStyle: ShapePath.FlatCap
            strokeColor: root.multicolor ? "#EA4335" : root.color
            PathSvg { path: "M17.657 6.343 A8 8 0 0 0 4.482 9.264" }
        }
        ShapePath {
            strokeWidth: 4
            fillColor: "transparent"
            capStyle: ShapePath.FlatCap
            strokeColor: root.multicolor ? "#FBBC05" : root.color
            PathSvg { path: "M4.482 9.264 A8 8 0 0 0 5.447 16.589" }
        }
        ShapePath {
            strokeWidth: 4
            fillColor: "transparent"
            capStyle: ShapePath.FlatCap
            strokeColor: root.multicolor ? "#34A853" : root.color
            PathSvg { path: "M5.447 16.589 A8 8 0 0 0 18.128 17.142" }
        }
        ShapePath {
            strokeWidth: 4
            fillColor: "transparent"
            capStyle: ShapePath.FlatCap
            strokeColor: root.multicolor ? "#4285F4" : root.color
            PathSvg { path: "M18.128 17.142 A8 8 0 0 0 20 12 M12 12 H22" }
        }
    }
}
