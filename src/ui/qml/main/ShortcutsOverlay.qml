import QtQuick
import QtQuick.Controls
import Tunecrate

// The keys of the main screen, listed over a dimmed window ("?" opens it).
// Escape, "?" or a click anywhere closes it.
Popup {
    id: root
    objectName: "shortcutsOverlay"

    readonly property var keys: [
        ["Space", "Play or pause the focused track"],
        ["\u2190  \u2192", "Seek 5 seconds back or ahead"],
        ["Shift + \u2190  \u2192", "Seek 30 seconds back or ahead"],
        ["M", "Add a marker at the play position and write its note"],
        ["[  ]", "Go to the previous or next marker"],
        ["L", "Loop between the markers around the play position, or stop looping"],
        ["Shift + [  ]", "Move the loop to the previous or next markers"],
        ["Esc", "Stop looping"],
        ["-  =", "Play slower or faster (pitch kept)"],
        ["\u2191  \u2193", "Focus the previous or next track"],
        ["Ctrl + O", "Reorder the tracks"],
        ["Ctrl + U", "Upload tracks"],
        ["?", "Show this list"]
    ]

    anchors.centerIn: parent
    modal: true
    Overlay.modal: LKBarrier {}
    focus: true
    padding: 24
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle {
        radius: 8
        color: LoomkitTheme.primaryBackground
        border.width: 1
        border.color: LoomkitTheme.alternate
    }

    contentItem: FocusScope {
        implicitWidth: list.implicitWidth
        implicitHeight: list.implicitHeight
        focus: true
        Keys.onPressed: function (event) {
            if (event.key === Qt.Key_Question) {
                event.accepted = true
                root.close()
            }
        }
        TapHandler {
            onTapped: root.close()
        }

        Column {
            id: list
            spacing: 10

            Text {
                objectName: "shortcutsTitle"
                textFormat: Text.PlainText
                text: "Keyboard shortcuts"
                font: LoomkitTheme.titleSmall.font
                color: LoomkitTheme.primaryText
                bottomPadding: 6
            }

            Repeater {
                model: root.keys
                delegate: Row {
                    required property var modelData
                    spacing: 16
                    Text {
                        objectName: "shortcutKey"
                        width: 120
                        text: modelData[0]
                        textFormat: Text.PlainText
                        font: LoomkitTheme.override(LoomkitTheme.labelMedium, {fontWeight: 600}).font
                        color: LoomkitTheme.tertiary
                    }
                    Text {
                        objectName: "shortcutAction"
                        text: modelData[1]
                        textFormat: Text.PlainText
                        font: LoomkitTheme.bodyMedium.font
                        color: LoomkitTheme.primaryText
                    }
                }
            }
        }
    }
}
