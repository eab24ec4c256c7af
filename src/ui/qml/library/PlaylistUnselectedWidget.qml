import QtQuick
import Tunecrate

// What the main screen shows while no playlist is selected: centred in the
// space it is given, a box 300 wide with a 2-pixel border in the alternate
// colour, radius 8 and insets 50 around "Select a Playlist from the
// sidebar." (Manrope 16, weight 600, #4295A1AC). No actions.
Item {
    id: root
    objectName: "playlistUnselectedWidget"

    property alias model: viewState.model

    implicitWidth: box.width
    implicitHeight: box.height

    LoomkitViewState {
        id: viewState
        builder: Component {
            PlaylistUnselectedModel {}
        }
    }

    Rectangle {
        id: box
        objectName: "playlistUnselectedBox"
        anchors.centerIn: parent
        width: 300
        height: label.implicitHeight + 100
        color: "transparent"
        radius: 8
        border.width: 2
        border.color: LoomkitTheme.alternate

        Text {
            id: label
            objectName: "playlistUnselectedText"
            x: 50
            y: 50
            width: parent.width - 100
            text: "Select a Playlist from the sidebar."
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {
                fontFamily: "Manrope", fontSize: 16, fontWeight: 600}).font
            color: "#4295A1AC"
        }
    }
}
