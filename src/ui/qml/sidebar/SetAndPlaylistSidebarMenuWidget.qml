import QtQuick
import Tunecrate

// The sidebar's tree: the signed-in user's sets, live, by name, each with its
// playlists. Only the set entries on screen (and a small margin) exist, so a
// large library costs one playlists query per visible set.
//
// It is the body of the sidebar's scrolling list: the owner gives it the
// header (search field and "New Set") and places it as a ListView.
ListView {
    id: root
    objectName: "setAndPlaylistSidebarMenu"

    property SetAndPlaylistSidebarMenuModel menuModel: null

    signal editSetRequested(string path)
    signal editPlaylistRequested(string path)
    signal newPlaylistRequested(string setPath)

    spacing: 10
    cacheBuffer: 400
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    model: LiveRecordList {
        id: sets
        objectName: "sidebarSets"
        kind: LiveRecordList.Sets
    }

    delegate: SetEntry {
        x: 25
        width: root.width - 50
        menuModel: root.menuModel
        onEditSetRequested: function (path) { root.editSetRequested(path) }
        onEditPlaylistRequested: function (path) { root.editPlaylistRequested(path) }
        onNewPlaylistRequested: function (path) { root.newPlaylistRequested(path) }
    }

    // While the sets cannot be kept current: a pill at the bottom, over the
    // list (not scrolled with it).
    NotLiveHint {
        id: sidebarNotLive
        objectName: "sidebarNotLive"
        parent: root
        live: sets.live
        anchors.bottom: parent.bottom
        // Above the snack bar while one shows.
        anchors.bottomMargin: 12 + sidebarNotLive.snackBarRoom
        anchors.horizontalCenter: parent.horizontalCenter
        z: 2
    }

    // Before the first result: the spinner.
    CustomCircularProgressIndicator {
        objectName: "sidebarSpinner"
        visible: !sets.loaded
        width: 50
        height: 50
        x: (root.width - width) / 2
        y: root.headerItem ? root.headerItem.height + 10 - root.contentY + root.originY : 10
        color: LoomkitTheme.tertiary
    }
}
