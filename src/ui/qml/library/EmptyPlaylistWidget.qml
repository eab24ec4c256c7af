import QtQuick
import Tunecrate

// What the track list shows for a playlist without tracks: centred under the
// header, a box 300 wide with a 2-pixel border in the alternate colour and
// radius 8 saying that the playlist is empty, the "Upload Tracks" button
// (it opens the upload dialog, as the header's upload button does) and the
// button's shortcut. Shown only once the list has loaded and is empty.
Item {
    id: root
    objectName: "emptyPlaylistWidget"

    // The TrackListView showing it.
    property Item trackList: null
    readonly property bool shown: trackList !== null && !trackList.playlistGone && trackList.loaded
                                  && trackList.count === 0

    visible: shown
    width: trackList ? trackList.width : 0
    height: shown ? box.height + 40 : 0

    Rectangle {
        id: box
        objectName: "emptyPlaylistBox"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 15
        width: Math.min(300, root.width - 50)
        height: column.implicitHeight + 60
        color: "transparent"
        radius: 8
        border.width: 2
        border.color: LoomkitTheme.alternate

        Column {
            id: column
            x: 30
            y: 30
            width: parent.width - 60
            spacing: 12

            LKIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "queue_music"
                size: 40
                color: LoomkitTheme.secondaryText
            }
            Text {
                objectName: "emptyPlaylistText"
                textFormat: Text.PlainText
                width: parent.width
                text: "This playlist has no tracks yet."
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {
                    fontFamily: "Manrope", fontSize: 16, fontWeight: 600}).font
                color: LoomkitTheme.secondaryText
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: "Upload mp3, wav or aac files to add them."
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontFamily: "Manrope", fontSize: 12}).font
                color: LoomkitTheme.secondaryText
            }
            Item { width: 1; height: 4 }
            LKButtonWidget {
                objectName: "emptyPlaylistUploadButton"
                width: parent.width
                text: "Upload Tracks"
                pressAction: function () {
                    if (root.trackList)
                        root.trackList.uploadRequested()
                }
                showBusyIndicator: false
                leadingIcon: Component {
                    LKIcon {
                        name: "upload"
                        size: 20
                        color: "white"
                    }
                }
                options: LKButtonOptions {
                    width: Infinity
                    height: 50
                    color: LoomkitTheme.tertiary
                    borderRadius: 8
                    iconPaddingEnd: 8
                    textStyle: LoomkitTheme.override(LoomkitTheme.titleSmall, {
                        fontFamily: "Manrope", fontSize: 16, fontWeight: 600, color: "white"})
                }
            }
            Text {
                objectName: "emptyPlaylistShortcut"
                textFormat: Text.PlainText
                width: parent.width
                text: "or press Ctrl + U"
                horizontalAlignment: Text.AlignHCenter
                font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontFamily: "Manrope", fontSize: 12}).font
                color: LoomkitTheme.secondaryText
            }
        }
    }
}
