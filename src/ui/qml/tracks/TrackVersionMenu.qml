import QtQuick
import QtQuick.Controls
import Tunecrate

// The version chip of a track row ("v3", shown once the track has more
// than one version) and its menu: each live version, newest first, with its
// date, who uploaded it and its file name (as typed: plain text), the one
// that plays marked. Choosing one switches the row's player to it at once,
// from the same position and playing on if it played, and makes it the
// version that plays; a version may be deleted while another is left.
Item {
    id: root

    // The row's versions.
    property TrackVersionsModel versions: null
    // The version that plays (the track's "version_number", 1 without one).
    property int version: 1
    // The row's player model (LoomkitAudioPlayerModel).
    property var player: null

    readonly property bool shown: version > 1 || (versions !== null && versions.versions.length > 1)

    implicitWidth: chip.implicitWidth
    implicitHeight: 24
    visible: shown

    Rectangle {
        id: chip
        objectName: "trackVersionButton"
        implicitWidth: chipText.implicitWidth + 16
        height: 24
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: LoomkitTheme.alternate

        Text {
            id: chipText
            objectName: "trackVersionText"
            anchors.centerIn: parent
            text: "v" + root.version
            textFormat: Text.PlainText
            font: LoomkitTheme.override(LoomkitTheme.labelMedium, {fontSize: 12, fontWeight: 600}).font
            color: LoomkitTheme.primaryText
        }
        TapHandler {
            onTapped: root.open()
        }
    }

    function open() {
        if (root.versions)
            root.versions.refresh()
        // Its right edge under the chip's: the chip sits near the row's end.
        menu.popup(chip, chip.width - menu.width, chip.height + 4)
    }

    function choose(entry) {
        if (!root.versions || entry.playing)
            return
        if (root.player)
            root.player.switchAudio(AudioPlayback.streamingUrl(entry.fileUrl), entry.sourceFile)
        root.versions.choose(entry.number)
    }

    Menu {
        id: menu
        objectName: "trackVersionMenu"
        width: 340

        Instantiator {
            model: root.versions ? root.versions.versions : []
            delegate: MenuItem {
                id: item
                required property var modelData
                objectName: "trackVersionItem_" + modelData.label
                height: 52
                onTriggered: root.choose(item.modelData)
                contentItem: Item {
                    implicitHeight: 44
                    Column {
                        anchors.left: parent.left
                        anchors.right: remove.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        LKUserText {
                            objectName: "trackVersionItemTitle"
                            width: parent.width
                            text: item.modelData.label + (item.modelData.playing ? " (playing)" : "")
                                  + " · " + item.modelData.dateText
                            font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {
                                fontSize: 13, fontWeight: item.modelData.playing ? 700 : 500}).font
                            color: LoomkitTheme.primaryText
                        }
                        LKUserText {
                            objectName: "trackVersionItemDetail"
                            width: parent.width
                            elide: Text.ElideMiddle
                            text: (item.modelData.uploaderName !== "" ? item.modelData.uploaderName + " · " : "")
                                  + item.modelData.fileName
                            font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontSize: 12}).font
                            color: LoomkitTheme.secondaryText
                        }
                    }
                    LoomkitIconButton {
                        id: remove
                        objectName: "trackVersionDelete_" + item.modelData.label
                        visible: item.modelData.deletable
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        buttonSize: 28
                        iconName: "delete"
                        iconSize: 18
                        iconColor: LoomkitTheme.secondaryText
                        pressAction: function () {
                            menu.close()
                            root.versions.remove(item.modelData.number)
                        }
                    }
                }
            }
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
    }
}
