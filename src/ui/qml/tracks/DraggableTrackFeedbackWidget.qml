import QtQuick
import Tunecrate

// What follows the pointer while a track is dragged: the track's name ("N/A"
// without one) on a small card at half opacity, which tilts slightly as it
// appears.
Item {
    id: root

    property string trackName: ""

    objectName: "draggableTrackFeedback"
    implicitWidth: box.width
    implicitHeight: box.height
    opacity: 0.5

    Rectangle {
        id: box
        anchors.centerIn: parent
        width: label.implicitWidth + 20
        height: label.implicitHeight + 10
        radius: 10
        color: LoomkitTheme.alternate
        border.width: 2
        border.color: LoomkitTheme.secondaryText
        // The on-load animation: a rotation from 0 to -0.025 turns.
        rotation: 0

        NumberAnimation on rotation {
            running: root.visible
            from: 0
            to: -0.025 * 360
            duration: 600
            easing.type: Easing.InOutQuad
        }

        LKUserText {
            id: label
            objectName: "draggableTrackFeedbackText"
            anchors.centerIn: parent
            text: root.trackName !== "" ? root.trackName : "N/A"
            font: LoomkitTheme.bodyMedium.font
            color: LoomkitTheme.bodyMedium.hasColor ? LoomkitTheme.bodyMedium.color
                                                   : LoomkitTheme.primaryText
        }
    }
}
