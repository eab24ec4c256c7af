import QtQuick
import Tunecrate

// A small pill over a live list whose store cannot keep it current for now
// (the hosted database is out of reach): the rows are the last state known,
// and changes show again once the connection is back. Shown while `live` is
// false.
Rectangle {
    id: root

    property bool live: true
    // Room to leave below the pill while a snack bar shows at the window's
    // bottom (one line of it), for a pill placed there.
    readonly property real snackBarRoom: SnackBarController.showing ? 56 : 0

    visible: !root.live
    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 12
    radius: height / 2
    color: LoomkitTheme.secondaryBackground
    border.width: 1
    border.color: LoomkitTheme.alternate

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6

        LKIcon {
            name: "cloud_off"
            size: 16
            color: LoomkitTheme.secondaryText
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "notLiveText"
            anchors.verticalCenter: parent.verticalCenter
            text: "Not up to date, reconnecting\u2026"
            textFormat: Text.PlainText
            font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {
                fontFamily: "Manrope", fontSize: 12, fontWeight: 500}).font
            color: LoomkitTheme.secondaryText
        }
    }
}
