import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// One modal dialog of the kit, as LKDialogs.open makes it: centred over the
// whole window, over a barrier of `barrierColor` (LKDialogs binds it to the
// theme's), with no background, shadow, inset or padding of its own (the
// content draws its card).
//
// - The content closes the dialog with done(result); the first call counts.
//   A tap on the barrier (and Escape) closes it with no result when
//   `dismissible`; otherwise only done() closes it.
// - A press inside the dialog that no control takes moves the keyboard focus
//   away from the text fields.
// - Once closed, the dialog destroys itself (and its content, whose model is
//   released with it); `released(result)` is emitted as it goes.
//
// No `import Tunecrate` here: every file that imports the module loads the
// LKDialogs singleton first, which makes this type, so importing the module
// back would be a cycle.
Popup {
    id: dialog

    property color barrierColor: dialog.Material.backgroundDimColor
    property bool dismissible: true
    // What the dialog closed with; undefined when it closed without one.
    property var result: undefined
    readonly property Item content: host.content
    property bool finishing: false

    signal released(var result)

    // Puts `item` (made with this dialog's contentItem as its parent) into
    // the dialog and gives it the keyboard focus.
    function setContent(item) {
        host.content = item
        item.anchors.fill = host
        item.focus = true
        if ("dialog" in item)
            item.dialog = dialog
    }

    function done(value) {
        if (dialog.finishing)
            return
        dialog.finishing = true
        dialog.result = value
        dialog.close()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 0
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0
    Material.elevation: 0
    closePolicy: dismissible ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.NoAutoClose
    background: null

    Overlay.modal: Rectangle {
        color: dialog.barrierColor
        Behavior on opacity {
            NumberAnimation {
                duration: 150
            }
        }
    }

    contentItem: FocusScope {
        id: host

        property Item content: null

        focus: true
        implicitWidth: content ? content.implicitWidth : 0
        implicitHeight: content ? content.implicitHeight : 0

        MouseArea {
            id: focusSink
            anchors.fill: parent
            onPressed: focusSink.forceActiveFocus()
        }
    }

    onClosed: {
        dialog.finishing = true
        dialog.destroy()
    }
    Component.onDestruction: dialog.released(dialog.result)
}
