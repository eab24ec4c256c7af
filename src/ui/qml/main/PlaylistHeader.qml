import QtQuick
import QtQuick.Controls
import Tunecrate

// The selected playlist's header: the breadcrumb (set, chevron, playlist),
// live, and the reorder and upload buttons at the end. Each name waits for
// its document with a spinner. The breadcrumb scrolls sideways within the
// space left of the buttons.
Item {
    id: root
    objectName: "playlistHeader"

    // The playlist's and its set's live documents (the track list holds
    // them).
    required property LiveDocument playlist
    required property LiveDocument set
    // Off for a playlist that can no longer take tracks (it or its set was
    // deleted): the buttons show but do nothing.
    property bool actionsEnabled: true

    signal reorderRequested()
    signal uploadRequested()

    implicitHeight: Math.max(crumbs.implicitHeight, 35, spinnerBox.visible ? 50 : 0)

    Item {
        id: spinnerBox
        visible: !root.playlist.loaded || !root.set.loaded
        anchors.fill: parent
        CustomCircularProgressIndicator {
            objectName: "playlistHeaderSpinner"
            anchors.centerIn: parent
            width: 50
            height: 50
            color: "#6D5FED"
        }
    }

    Flickable {
        id: crumbs
        objectName: "breadcrumb"
        visible: !spinnerBox.visible
        x: 25
        // It ends 10 px before the buttons, whatever the names' length.
        width: Math.max(0, buttons.x - 10 - x)
        height: parent.height
        implicitHeight: crumbRow.implicitHeight + 20
        contentWidth: crumbRow.implicitWidth + 25
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Row {
            id: crumbRow
            y: (crumbs.height - implicitHeight) / 2
            spacing: 5

            LKUserText {
                objectName: "breadcrumbSetName"
                text: Loomkit.textField(root.set.fields, "set_name")
                font: LoomkitTheme.override(LoomkitTheme.labelLarge, {
                    fontFamily: "Manrope", fontSize: 12, fontWeight: 600}).font
                color: LoomkitTheme.secondaryText
            }
            LKIcon {
                name: "chevron_right"
                size: 15
                color: LoomkitTheme.secondaryText
                anchors.verticalCenter: parent.verticalCenter
            }
            LKUserText {
                objectName: "breadcrumbPlaylistName"
                text: Loomkit.textField(root.playlist.fields, "playlist_name")
                font: LoomkitTheme.override(LoomkitTheme.labelLarge, {
                    fontFamily: "Manrope", fontSize: 12, fontWeight: 600}).font
                color: LoomkitTheme.primaryText
            }
        }
    }

    // Where names run on past an end of the breadcrumb, they fade out
    // there (drag the breadcrumb sideways to read them).
    component CrumbFade: Rectangle {
        property bool atEnd: false
        y: crumbs.y
        width: 24
        height: crumbs.height
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: atEnd ? "transparent" : LoomkitTheme.secondaryBackground }
            GradientStop { position: 1; color: atEnd ? LoomkitTheme.secondaryBackground : "transparent" }
        }
    }
    CrumbFade {
        objectName: "breadcrumbStartFade"
        visible: crumbs.visible && crumbs.contentX > 0
        x: crumbs.x
    }
    CrumbFade {
        objectName: "breadcrumbEndFade"
        atEnd: true
        visible: crumbs.visible && crumbs.contentX + crumbs.width < crumbRow.implicitWidth
        x: crumbs.x + crumbs.width - width
    }

    Row {
        id: buttons
        visible: !spinnerBox.visible
        anchors.right: parent.right
        anchors.rightMargin: 25
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        HeaderIconButton {
            objectName: "reorderTracksButton"
            iconName: "drag_handle"
            enabled: root.actionsEnabled
            onClicked: root.reorderRequested()
        }
        // The playlist's tracks and markers as a DJ library file.
        HeaderIconButton {
            objectName: "exportPlaylistButton"
            iconName: "ios_share"
            enabled: !MarkerTransfer.busy
            onClicked: MarkerTransfer.exportPlaylist(root.playlist.path)
            ToolTip.visible: hovered
            ToolTip.delay: 500
            ToolTip.text: "Export the playlist for DJ software (.xml)"
        }
        HeaderIconButton {
            objectName: "uploadTracksButton"
            iconName: "upload"
            enabled: root.actionsEnabled
            onClicked: root.uploadRequested()
        }
    }
}
