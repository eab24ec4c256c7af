import QtQuick
import Tunecrate

// One playlist in the sidebar: selects it on a click (once the double-click
// interval has passed), opens its editor on a double-click, and takes a
// dragged track row as a drop.
Item {
    id: root

    required property string docId
    required property string path
    required property string name
    property SetAndPlaylistSidebarMenuModel menuModel: null

    signal editRequested(string path)

    // The track path a drag carries, or "" when it does not come from one of
    // this app's track rows (text or files from outside are refused).
    function draggedTrack(event) {
        const source = event.source
        if (!source || source.trackPath === undefined)
            return ""
        const track = String(source.trackPath)
        return TrackDrag.isTrackPath(track) ? track : ""
    }

    readonly property bool selected: docId === LKAppState.currentSelectedPlaylistDocID
    readonly property bool highlighted: docId === LKAppState.highlightedPlaylistDocID
    readonly property bool dropTarget: menuModel !== null && menuModel.dragOverPlaylistRef === path

    objectName: "playlistRow_" + docId
    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 10

    Rectangle {
        id: box
        anchors.fill: parent
        radius: 10
        color: root.dropTarget ? LoomkitTheme.primaryBackground : "transparent"
        border.width: 2
        border.color: root.dropTarget ? LoomkitTheme.alternate
                                      : (root.highlighted ? LoomkitTheme.tertiary : "transparent")
        Behavior on border.color {
            enabled: !root.dropTarget
            ColorAnimation { duration: 400; easing.type: Easing.InOutQuad }
        }
    }

    LKUserText {
        id: label
        objectName: "playlistName"
        x: 10
        y: 5
        width: root.width - 20
        text: root.name
        horizontalAlignment: Text.AlignLeft
        font: LoomkitTheme.override(LoomkitTheme.titleSmall, {
            fontFamily: "Plus Jakarta Sans", fontSize: 12, fontWeight: 400}).font
        color: root.selected ? LoomkitTheme.primaryText : LoomkitTheme.secondaryText
    }

    // A click selects the playlist; a double click only opens its editor
    // (the selection, the main content and playback stay as they are).
    TapOrDoubleTapArea {
        anchors.fill: parent
        onTapped: LKAppState.selectPlaylist(root.docId)
        onDoubleTapped: root.editRequested(root.path)
    }

    DropArea {
        anchors.fill: parent
        keys: [TrackDrag.mimeType]
        onEntered: function (drag) {
            const track = root.draggedTrack(drag)
            if (track === "") {
                drag.accepted = false
                return
            }
            drag.accept(Qt.MoveAction)
            if (root.menuModel)
                root.menuModel.dragOverPlaylistRef = root.path
        }
        onExited: {
            if (root.menuModel && root.menuModel.dragOverPlaylistRef === root.path)
                root.menuModel.dragOverPlaylistRef = ""
        }
        onDropped: function (drop) {
            const track = root.draggedTrack(drop)
            if (track === "") {
                drop.accepted = false
                return
            }
            drop.accept(Qt.MoveAction)
            if (root.menuModel)
                root.menuModel.moveTrack(track, root.path, root.name)
        }
    }
}
