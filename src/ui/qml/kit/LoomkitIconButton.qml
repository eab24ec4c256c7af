import QtQuick
import QtQuick.Controls
import Tunecrate

// A square icon button (40 × 40 by default) with an optional outline and the
// same busy guard as LKButtonWidget: a press while the previous action still
// runs is ignored. No spinner, no fill, no pressed overlay; it never ignores
// input for being busy.
AbstractButton {
    id: root

    // The icon: a Material Icons ligature name, its size and colour.
    property string iconName: ""
    property real iconSize: 24
    property color iconColor: LoomkitTheme.primaryText
    property real borderRadius: 0
    property real buttonSize: 40
    // undefined: transparent.
    property var borderColor: undefined
    property real borderWidth: 0
    property bool showBusyIndicator: false
    property var pressAction: null

    readonly property bool busy: guard.busy

    function press() {
        return guard.run(root.pressAction)
    }

    implicitWidth: buttonSize
    implicitHeight: buttonSize
    padding: 0
    hoverEnabled: false
    focusPolicy: Qt.StrongFocus

    onClicked: guard.run(root.pressAction)

    LKBusyGuard {
        id: guard
    }

    background: Rectangle {
        color: "transparent"
        radius: root.borderRadius
        border.width: root.borderWidth
        border.color: root.borderColor !== undefined ? root.borderColor : "transparent"
    }

    contentItem: Item {
        LKIcon {
            anchors.centerIn: parent
            name: root.iconName
            size: root.iconSize
            color: root.iconColor
        }
    }
}
