import QtQuick
import QtQuick.Controls
import Tunecrate

// An entry of the markers menus: its text in the theme's text colour, an
// icon before it, the accent's tint while hovered. A hidden entry takes no
// room.
MenuItem {
    id: item

    property string iconName: ""

    height: visible ? implicitHeight : 0
    implicitHeight: 40
    leftPadding: 14
    rightPadding: 18
    contentItem: Row {
        spacing: 12
        opacity: item.enabled ? 1 : 0.4
        LKIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: item.iconName
            size: 18
            color: LoomkitTheme.secondaryText
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: item.text
            font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontSize: 13, fontWeight: 500}).font
            color: LoomkitTheme.primaryText
        }
    }
    background: Rectangle {
        color: item.highlighted ? Qt.rgba(LoomkitTheme.tertiary.r, LoomkitTheme.tertiary.g,
                                          LoomkitTheme.tertiary.b, 0.16)
                                : "transparent"
        radius: 6
    }
}
