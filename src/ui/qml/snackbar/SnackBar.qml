import QtQuick
import Tunecrate

// The snack bar at the bottom of the window: shows SnackBarController's
// current bar (text on its background colour) and fades it in and out. Put
// one in the window, above the pages:
//
//     SnackBar { anchors.left: parent.left; anchors.right: parent.right
//                anchors.bottom: parent.bottom; z: 100 }
//
// Without a colour of its own a bar takes the toolkit's default: dark grey
// with white text in the light theme, light grey with dark text in the dark.
// A click on the bar hides it.
Item {
    id: root

    readonly property color defaultBackground: LoomkitTheme.dark ? "#F2F2F2" : "#323232"
    readonly property color defaultTextColor: LoomkitTheme.dark ? "#DE000000" : "#FFFFFF"
    // What is drawn; kept while the bar fades out.
    property string shownText: ""
    property color shownBackground: defaultBackground
    property color shownTextColor: defaultTextColor
    readonly property bool showing: SnackBarController.showing

    implicitHeight: bar.height
    height: bar.height
    visible: showing || bar.opacity > 0

    function refresh() {
        if (!SnackBarController.showing)
            return
        shownText = SnackBarController.text
        shownBackground = SnackBarController.backgroundColor.valid ? SnackBarController.backgroundColor
                                                                   : defaultBackground
        shownTextColor = SnackBarController.textColor.valid ? SnackBarController.textColor
                                                            : defaultTextColor
    }

    Connections {
        target: SnackBarController
        function onCurrentChanged() {
            root.refresh()
        }
    }

    Component.onCompleted: refresh()

    Rectangle {
        id: bar
        objectName: "snackBar"
        width: root.width
        height: Math.max(48, label.implicitHeight + 28)
        color: root.shownBackground
        opacity: root.showing ? 1 : 0

        Behavior on opacity {
            NumberAnimation { duration: 250; easing.type: Easing.OutCubic }
        }

        // A bar's text may hold a name ("Track is moved to " + name): it
        // reads as typed.
        LKUserText {
            id: label
            objectName: "snackBarText"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            text: root.shownText
            // Bars name what someone typed (a note, a set's name): never markup.
            textFormat: Text.PlainText
            color: root.shownTextColor
            font.family: LoomkitTheme.bodyMediumFamily
            font.pixelSize: 14
            wrapMode: Text.Wrap
        }

        MouseArea {
            anchors.fill: parent
            enabled: root.showing
            onClicked: SnackBarController.hideCurrent()
        }
    }
}
