import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Window
import Tunecrate

// The app's one window: 1200 by 800 at start, centred, without the system's
// title bar (the strip at the top moves it and holds its buttons). It shows
// the router's pages in the theme in force and the snack bar above them.
ApplicationWindow {
    id: window
    objectName: "mainWindow"

    width: 1200
    height: 800
    minimumWidth: 480
    minimumHeight: 400
    visible: false
    flags: Qt.Window | Qt.FramelessWindowHint
    title: MyApp.title

    Material.theme: LoomkitTheme.dark ? Material.Dark : Material.Light
    Material.accent: "#6D5FED"
    Material.primary: "#6D5FED"

    // Theme changes blend over 200 ms.
    color: LoomkitTheme.primaryBackground
    Behavior on color {
        ColorAnimation {
            duration: 200
        }
    }

    onWidthChanged: LoomkitTheme.getDeviceSize(width)

    Component.onCompleted: {
        // Centred on the screen it opens on, then shown and focused.
        x = Screen.virtualX + Math.max(0, (Screen.width - width) / 2)
        y = Screen.virtualY + Math.max(0, (Screen.height - height) / 2)
        show()
        requestActivate()
        LoomkitTheme.getDeviceSize(width)
    }

    LKPageHost {
        anchors.fill: parent
        focus: true
    }

    // The height of the title strip over the top of every page: a page
    // that scrolls keeps its content below it, clear of the window's
    // buttons.
    readonly property real titleStripHeight: chrome.height

    WindowChrome {
        id: chrome
        window: window
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        z: 50
    }

    SnackBar {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        z: 100
    }
}
