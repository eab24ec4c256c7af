import QtQuick
import QtQml.Models
import Tunecrate

// One track of the reorder dialog's list: its name in a box with a thin
// border, 3 pixels above and below, and the drag handle at the end. While
// dragged, the box follows the pointer (within the list) over the other
// rows, and the rows make room where it would land (moves in `rows`,
// the list's DelegateModel, that leave the stored list alone). On release
// dropped(from, to) reports its position as read and where it now shows.
Item {
    id: row

    required property int index
    required property string name
    property ListView listView: null
    property DelegateModel rowsModel: null
    readonly property int shownIndex: DelegateModel.itemsIndex
    readonly property bool dragging: handler.active
    // The row's y when the drag began, in the list's content.
    property real dragStartY: 0
    // Where the dragged box is, in the list's content: under the pointer,
    // but never past the list's first or last slot, so that it stays in the
    // dialog's card.
    readonly property real draggedY: {
        const last = row.listView ? Math.max(0, row.listView.contentHeight - row.height) : 0
        return Math.max(0, Math.min(last, row.dragStartY + handler.translation.y))
    }

    signal dropped(int from, int to)

    // Moves this row among the shown rows to the slot under the middle of
    // the dragged box.
    function follow() {
        if (!row.listView || !row.rowsModel)
            return
        const middle = row.draggedY + row.height / 2
        let target = row.listView.indexAt(row.width / 2, middle)
        if (target < 0)
            target = middle < 0 ? 0 : row.listView.count - 1
        if (target !== row.shownIndex)
            row.rowsModel.items.move(row.shownIndex, target)
    }

    objectName: "reorderTrackItem_" + index
    width: listView ? listView.width : 0
    height: box.height + 6
    z: dragging ? 10 : 0

    Rectangle {
        id: box
        objectName: "reorderTrackBox"
        width: row.width
        height: label.implicitHeight + 30
        y: row.dragging ? 3 + row.draggedY - row.y : 3
        radius: 8
        // While dragged it hides the rows it passes over.
        color: row.dragging ? LoomkitTheme.primaryBackground : "transparent"
        border.width: 1
        border.color: row.dragging ? LoomkitTheme.secondaryText : "#4095A1AC"

        LKUserText {
            id: label
            objectName: "reorderTrackName"
            x: 15
            y: 15
            width: box.width - 15 - 35
            text: row.name
            font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontSize: 12, fontWeight: 400}).font
            color: LoomkitTheme.primaryText
        }

        // The drag handle fills the 35 pixels at the end of the box.
        Item {
            objectName: "reorderTrackDragHandle_" + row.index
            anchors.right: parent.right
            width: 35
            height: parent.height

            LKIcon {
                anchors.centerIn: parent
                name: "drag_handle"
                size: 20
                color: LoomkitTheme.secondaryText
            }

            DragHandler {
                id: handler
                target: null
                xAxis.enabled: false
                // The scrolling dialog must not take the drag over.
                grabPermissions: PointerHandler.CanTakeOverFromAnything
                onActiveChanged: {
                    if (active)
                        row.dragStartY = row.y
                    else
                        row.dropped(row.index, row.shownIndex)
                }
                onTranslationChanged: if (active) row.follow()
            }

            HoverHandler {
                cursorShape: Qt.OpenHandCursor
            }
        }
    }
}
