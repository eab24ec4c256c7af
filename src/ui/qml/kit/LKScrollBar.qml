import QtQuick
import QtQuick.Controls

// The app's scroll bar: the thumb in the accent colour #6D5FED whether idle,
// hovered or dragged.
ScrollBar {
    id: root
    contentItem: Rectangle {
        implicitWidth: 6
        implicitHeight: 6
        radius: 3
        color: "#6D5FED"
        opacity: root.policy === ScrollBar.AlwaysOn || (root.active && root.size < 1.0) ? 1 : 0
        Behavior on opacity {
            NumberAnimation {
                duration: 200
            }
        }
    }
}
