import QtQuick
import QtQuick.Controls
import Tunecrate

// Where the sidebar goes below 767 pixels: a drawer from the start side,
// opened by the narrow header's menu button, holding the sidebar itself (the
// main screen moves it in). It closes when another playlist is chosen, and
// when the window is wide enough for the sidebar's own column again
// (`available` false); only then can it not be opened.
Drawer {
    id: root
    objectName: "sidebarDrawer"

    // Whether the sidebar lives here (the window is narrower than 767).
    property bool available: false
    readonly property string selectedPlaylistId: LKAppState.currentSelectedPlaylistDocID

    edge: Qt.LeftEdge
    // The sidebar's 300 pixels, leaving a strip of the screen to tap.
    width: Math.min(300, parent ? parent.width - 48 : 300)
    height: parent ? parent.height : 0
    padding: 0
    interactive: available
    Overlay.modal: LKBarrier {}
    background: Rectangle {
        color: LoomkitTheme.primaryBackground
    }

    onAvailableChanged: if (!available) close()
    onSelectedPlaylistIdChanged: close()
}
