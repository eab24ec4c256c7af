import QtQuick
import Tunecrate

// What the main screen shows in place of the tracks while the selected
// playlist, or the set it belongs to, has been deleted: the selection is
// kept, but nothing can be added to it. The box of the "Select a Playlist"
// placeholder (300 wide, a 2-pixel border in the alternate colour, radius 8,
// insets 50) around the centred text (Manrope 16, weight 600), in the
// secondary text colour: news the user must be able to read in either theme.
Item {
    id: root
    objectName: "deletedPlaylistWidget"

    // Whether the playlist's set was deleted (the playlist itself may not
    // be).
    property bool setDeleted: false

    implicitWidth: box.width
    implicitHeight: box.height

    Rectangle {
        id: box
        objectName: "deletedPlaylistBox"
        anchors.centerIn: parent
        width: 300
        height: label.implicitHeight + 100
        color: "transparent"
        radius: 8
        border.width: 2
        border.color: LoomkitTheme.alternate

        Text {
            id: label
            objectName: "deletedPlaylistText"
            x: 50
            y: 50
            width: parent.width - 100
            text: root.setDeleted ? "This playlist's set was deleted." : "This playlist was deleted."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {
                fontFamily: "Manrope", fontSize: 16, fontWeight: 600}).font
            color: LoomkitTheme.secondaryText
        }
    }
}
