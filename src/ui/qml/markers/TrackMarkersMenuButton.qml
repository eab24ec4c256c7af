import QtQuick
import QtQuick.Controls
import Tunecrate

// The track row's menu button (three dots): opens the track's markers menu
// (MarkerExportMenu) under it. openAt() opens the same menu at a point of
// the button's parent (a right click on the row).
//
// Object names: "trackMarkersMenuButton", and the menu's.
LoomkitIconButton {
    id: root
    objectName: "trackMarkersMenuButton"

    property alias trackPath: menu.trackPath
    property alias fileUrl: menu.fileUrl
    property alias sourceFile: menu.sourceFile
    readonly property alias menu: menu

    function openAt(x, y) {
        const p = root.parent.mapToItem(root, x, y)
        menu.popup(root, p.x, p.y)
    }

    buttonSize: 28
    borderRadius: 14
    iconName: "more_vert"
    iconSize: 20
    iconColor: LoomkitTheme.secondaryText
    pressAction: function () {
        menu.popup(root, root.width - menu.implicitWidth, root.height + 4)
    }

    MarkerExportMenu {
        id: menu
    }
}
