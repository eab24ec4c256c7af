import QtQuick
import QtQuick.Controls
import Tunecrate

// The thin strip at the top of the frameless window: dragging it moves the
// window, a double click maximises (or restores) it, and it holds the
// minimise, maximise and close buttons at its right end.
Item {
    id: root
    objectName: "windowChrome"

    required property Window window
    readonly property bool maximized: window.visibility === Window.Maximized

    function toggleMaximized() {
        if (root.maximized)
            root.window.showNormal()
        else
            root.window.showMaximized()
    }

    implicitHeight: 32

    DragHandler {
        target: null
        grabPermissions: PointerHandler.CanTakeOverFromAnything
        onActiveChanged: if (active) root.window.startSystemMove()
    }
    TapHandler {
        gesturePolicy: TapHandler.DragThreshold
        onDoubleTapped: root.toggleMaximized()
    }

    Row {
        anchors.right: parent.right
        anchors.top: parent.top
        height: parent.height

        component ChromeButton: AbstractButton {
            id: chromeButton
            property string iconName: ""
            property color hoverColor: LoomkitTheme.dark ? "#22FFFFFF" : "#14000000"
            width: 46
            height: parent.height
            focusPolicy: Qt.NoFocus
            hoverEnabled: true
            background: Rectangle {
                color: chromeButton.hovered ? chromeButton.hoverColor : "transparent"
            }
            contentItem: LKIcon {
                name: chromeButton.iconName
                size: 16
                color: chromeButton.hovered && chromeButton.objectName === "closeButton"
                       ? "white" : LoomkitTheme.secondaryText
            }
        }

        ChromeButton {
            objectName: "minimizeButton"
            iconName: "remove"
            onClicked: root.window.showMinimized()
        }
        ChromeButton {
            objectName: "maximizeButton"
            iconName: root.maximized ? "filter_none" : "crop_square"
            onClicked: root.toggleMaximized()
        }
        ChromeButton {
            objectName: "closeButton"
            iconName: "close"
            hoverColor: "#E81123"
            onClicked: root.window.close()
        }
    }
}
