import QtQuick
import QtQuick.Layouts
import Tunecrate

// A row of the settings drawer: an icon and a label, 10 pixels apart; a tap
// triggers it.
Item {
    id: root

    property string icon: ""
    property string text: ""

    signal triggered()

    Layout.fillWidth: true
    implicitHeight: row.implicitHeight

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 10
        LKIcon {
            name: root.icon
            size: 20
            color: LoomkitTheme.secondaryText
        }
        Text {
            objectName: "label"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: root.text
            font: LoomkitTheme.override(LoomkitTheme.titleSmall, {
                fontFamily: "Manrope", fontSize: 16, fontWeight: 600}).font
            color: LoomkitTheme.primaryText
        }
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: root.triggered() }
}
