import QtQuick
import QtQuick.Controls
import Tunecrate

// A square 35 × 35 button with a 1-pixel border holding one icon; faded
// while disabled.
AbstractButton {
    id: root

    property string iconName: ""

    implicitWidth: 35
    implicitHeight: 35
    focusPolicy: Qt.NoFocus
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
    background: Rectangle {
        color: "transparent"
        radius: 4
        border.width: 1
        border.color: LoomkitTheme.alternate
    }
    contentItem: Item {
        opacity: root.enabled ? 1 : 0.35
        LKIcon {
            anchors.centerIn: parent
            name: root.iconName
            size: 15
            color: LoomkitTheme.secondaryText
        }
    }
}
