import QtQuick
import QtQuick.Controls
import Tunecrate

// The row's menu button (three dots) and its menu: "Upload new version"
// picks one file and uploads it as the track's newest version, which then
// plays. While the new file's audio is already in a track of the user's,
// the row says where ("Already in <set> › <playlist> as <track>") with
// "Skip" and "Upload anyway".
Item {
    id: root

    property TrackVersionsModel versions: null

    implicitWidth: button.width
    implicitHeight: button.height

    LoomkitIconButton {
        id: button
        objectName: "trackMenuButton"
        buttonSize: 28
        borderRadius: 14
        iconName: "more_vert"
        iconSize: 20
        iconColor: LoomkitTheme.secondaryText
        pressAction: function () {
            menu.popup(button, button.width - menu.width, button.height + 4)
        }
    }

    Menu {
        id: menu
        objectName: "trackMenu"
        MenuItem {
            objectName: "uploadNewVersionItem"
            text: "Upload new version"
            enabled: root.versions !== null && !root.versions.uploading
            onTriggered: root.versions.uploadNewVersion()
        }
    }
}
