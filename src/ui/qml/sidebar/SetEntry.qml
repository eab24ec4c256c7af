import QtQuick
import QtQuick.Layouts
import Tunecrate

// One set in the sidebar: an expandable entry (expanded when created) whose
// header holds the set's name and "+" (a new playlist in this set), and whose
// body lists the set's playlists, live.
Column {
    id: root

    required property string docId
    required property string path
    required property string name
    property SetAndPlaylistSidebarMenuModel menuModel: null
    property bool expanded: true

    signal editSetRequested(string path)
    signal editPlaylistRequested(string path)
    signal newPlaylistRequested(string setPath)

    readonly property bool highlighted: docId === LKAppState.highlightedSetDocID

    objectName: "setEntry_" + docId

    Item {
        id: header
        objectName: "setHeader"
        width: root.width
        height: Math.max(nameBox.height, 24)

        // A click anywhere on the header folds or opens the set, once. The
        // name and "+" take their own presses.
        MouseArea {
            objectName: "setHeaderTap"
            anchors.fill: parent
            onClicked: root.expanded = !root.expanded
        }

        Rectangle {
            id: nameBox
            objectName: "setNameBox"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(180, nameText.implicitWidth + 4)
            height: nameText.implicitHeight + 4
            radius: 8
            color: "transparent"
            border.width: 2
            border.color: root.highlighted ? LoomkitTheme.tertiary : "transparent"
            Behavior on border.color {
                ColorAnimation { duration: 100; easing.type: Easing.InQuad }
            }

            LKUserText {
                id: nameText
                objectName: "setName"
                anchors.centerIn: parent
                width: Math.min(implicitWidth, 176)
                text: root.name
                font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {
                    fontFamily: "Manrope", fontSize: 12, fontWeight: 600}).font
                color: LoomkitTheme.primaryText
            }

            // A click on the name folds the set like the rest of the header;
            // a double click only opens the set's editor.
            TapOrDoubleTapArea {
                anchors.fill: parent
                onTapped: root.expanded = !root.expanded
                onDoubleTapped: root.editSetRequested(root.path)
            }
        }

        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            // Opens the new-playlist dialog for this set, and nothing else.
            LoomkitIconButton {
                objectName: "addPlaylistButton"
                buttonSize: 20
                iconName: "add"
                iconSize: 20
                iconColor: LoomkitTheme.secondaryText
                // The keyboard stays with the screen (Space plays, it does
                // not make a playlist).
                focusPolicy: Qt.NoFocus
                pressAction: function () { root.newPlaylistRequested(root.path) }
                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
            }

            LKIcon {
                objectName: "expandArrow"
                name: root.expanded ? "keyboard_arrow_down" : "keyboard_arrow_up"
                size: 20
                color: LoomkitTheme.secondaryText
            }
        }
    }

    Loader {
        id: body
        objectName: "setBody"
        active: root.expanded
        visible: active
        x: 30
        width: root.width - 30
        sourceComponent: Column {
            LiveRecordList {
                id: playlists
                kind: LiveRecordList.Playlists
                parentPath: root.path
            }

            CustomCircularProgressIndicator {
                visible: !playlists.loaded
                width: 50
                height: 50
                anchors.horizontalCenter: parent.horizontalCenter
                color: LoomkitTheme.tertiary
            }

            Repeater {
                model: playlists
                delegate: PlaylistRow {
                    width: body.width
                    menuModel: root.menuModel
                    onEditRequested: function (path) { root.editPlaylistRequested(path) }
                }
            }
        }
    }
}
