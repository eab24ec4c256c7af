import QtQuick
import Tunecrate

// What the main screen shows while no playlist is selected: centred in the
// space it is given, a box 300 wide with a 2-pixel border in the alternate
// colour, radius 8 and insets 50 around "Select a Playlist from the
// sidebar." (Manrope 16, weight 600, #4295A1AC). While the signed-in user
// has no set at all, a "Load demo library" button below the box fills the
// library with example sets (DemoLibraryModel); during the load it is
// disabled and shows a spinner and "Loading demo library…".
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
            textFormat: Text.PlainText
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

    DemoLibraryModel {
        id: demo
    }

    LKButtonWidget {
        id: demoButton
        objectName: "loadDemoLibraryButton"
        anchors.top: box.bottom
        anchors.topMargin: 24
        anchors.horizontalCenter: parent.horizontalCenter
        visible: demo.libraryEmpty || demo.loading
        text: demo.loading ? "Loading demo library…" : "Load demo library"
        pressAction: demo.loading ? null : function () { demo.load() }
        showBusyIndicator: false
        leadingIcon: demo.loading ? demoSpinner : demoIcon
        options: LKButtonOptions {
            width: 300
            height: 50
            color: LoomkitTheme.primary
            disabledColor: LoomkitTheme.alternate
            disabledTextColor: LoomkitTheme.secondaryText
            borderRadius: 8
            iconPaddingEnd: 8
            textStyle: LoomkitTheme.override(LoomkitTheme.titleSmall, {
                fontFamily: "Manrope", fontSize: 16, fontWeight: 600, color: "white"})
        }
    }

    Component {
        id: demoIcon
        LKIcon {
            name: "library_music"
            size: 20
            color: "white"
        }
    }

    Component {
        id: demoSpinner
        CustomCircularProgressIndicator {
            objectName: "demoLibrarySpinner"
            width: 20
            height: 20
            implicitWidth: 20
            implicitHeight: 20
            color: LoomkitTheme.secondaryText
        }
    }
}
