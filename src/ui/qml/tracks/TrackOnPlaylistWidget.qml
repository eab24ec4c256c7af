import QtQuick
import Tunecrate

// A track of the selected playlist as a row: its name and length. The row is
// the drag source that moves a track onto another playlist in the sidebar.
Rectangle {
    id: root

    required property int index
    required property string docId
    required property string path
    required property string name
    required property int duration
    property var onAudioFinished: null
    property var onDurationDetected: null

    objectName: "trackRow_" + docId
    implicitHeight: 64
    radius: 8
    color: LoomkitTheme.primaryBackground
    border.width: 2
    border.color: docId === LKAppState.highlightedTrackDocID ? LoomkitTheme.tertiary : "transparent"

    Text {
        objectName: "trackName"
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.right: length.left
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        text: root.name
        elide: Text.ElideRight
        font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {
            fontFamily: "Manrope", fontSize: 14, fontWeight: 600}).font
        color: LoomkitTheme.primaryText
    }

    Text {
        id: length
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        text: Math.floor(root.duration / 60) + ":" + String(root.duration % 60).padStart(2, "0")
        font: LoomkitTheme.override(LoomkitTheme.labelMedium, {fontFamily: "Manrope", fontSize: 12}).font
        color: LoomkitTheme.secondaryText
    }

    // The drag: a small card that follows the pointer over the whole window
    // and carries this row's track path to the sidebar's playlists.
    Rectangle {
        id: ghost
        objectName: "trackDragGhost"

        readonly property string trackPath: root.path

        visible: drag.active
        width: ghostText.implicitWidth + 24
        height: 32
        radius: 8
        color: LoomkitTheme.tertiary
        opacity: 0.9
        Drag.keys: [TrackDrag.mimeType]
        Drag.source: ghost
        Drag.hotSpot.x: 12
        Drag.hotSpot.y: 16

        Text {
            id: ghostText
            anchors.centerIn: parent
            text: root.name
            font: LoomkitTheme.override(LoomkitTheme.labelMedium, {fontFamily: "Manrope", fontSize: 12}).font
            color: "white"
        }
    }

    DragHandler {
        id: drag
        objectName: "trackDragHandler"
        target: ghost
        onActiveChanged: {
            if (active) {
                const overlay = root.Window.window ? root.Window.window.contentItem : root
                const p = root.mapToItem(overlay, centroid.position.x - 12, centroid.position.y - 16)
                ghost.parent = overlay
                ghost.x = p.x
                ghost.y = p.y
                ghost.z = 1000
                ghost.Drag.start()
            } else {
                ghost.Drag.drop()
                ghost.parent = root
                ghost.x = 0
                ghost.y = 0
            }
        }
    }
}
