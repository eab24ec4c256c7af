import QtQuick
import QtQuick.Controls
import Tunecrate

// The top of the main content below 767 pixels, where the sidebar has no
// column: the menu button that opens the sidebar drawer (with the search,
// "New Set", the sets and playlists and the settings) and the logo. It keeps
// clear of the window's title strip above it.
Rectangle {
    id: root
    objectName: "narrowHeader"

    signal menuRequested()

    implicitHeight: 80
    color: LoomkitTheme.primaryBackground

    Rectangle {
        // The same shadow as the sidebar's header: the alternate colour,
        // 2 pixels below.
        anchors.top: parent.bottom
        width: parent.width
        height: 2
        color: LoomkitTheme.alternate
    }

    AbstractButton {
        id: menu
        objectName: "sidebarDrawerButton"
        x: 17
        y: 34
        width: 40
        height: 40
        focusPolicy: Qt.NoFocus
        hoverEnabled: true
        Accessible.name: "Sets and playlists"
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        background: Rectangle {
            radius: 8
            color: menu.hovered ? LoomkitTheme.alternate : "transparent"
        }
        contentItem: Item {
            LKIcon {
                anchors.centerIn: parent
                name: "menu"
                size: 28
                color: LoomkitTheme.secondaryText
            }
        }
        onClicked: root.menuRequested()
    }

    Image {
        objectName: "narrowHeaderLogo"
        anchors.left: menu.right
        anchors.leftMargin: 12
        anchors.verticalCenter: menu.verticalCenter
        width: 120
        height: 120 * (implicitWidth > 0 ? implicitHeight / implicitWidth : 0.3)
        source: "qrc:/assets/images/Asset_3.png"
        fillMode: Image.PreserveAspectFit
        mipmap: true
    }
}
