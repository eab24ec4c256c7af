import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tunecrate

// The frame of the two account screens: the secondary background over the
// whole window and, in its centre, a 400-pixel card with a 2-pixel border in
// the alternate colour, radius 8 and padding 50. Its children are the card's
// rows, 25 pixels apart. A tap outside a field takes the keyboard focus away.
FocusScope {
    id: root

    default property alias rows: column.data

    Rectangle {
        anchors.fill: parent
        color: LoomkitTheme.secondaryBackground
    }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, card.height + 40)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: LKScrollBar {}

        // Under the card: a click that no field takes clears the focus.
        MouseArea {
            objectName: "accountBackground"
            width: parent.width
            height: Math.max(root.height, card.height + 40)
            onPressed: forceActiveFocus()
        }

        Rectangle {
            id: card
            objectName: "accountCard"
            width: 400
            height: column.implicitHeight + 100
            x: (parent.width - width) / 2
            y: Math.max(20, (root.height - height) / 2)
            color: "transparent"
            radius: 8
            border.width: 2
            border.color: LoomkitTheme.alternate

            ColumnLayout {
                id: column
                x: 50
                y: 50
                width: parent.width - 100
                spacing: 25
            }
        }
    }
}
