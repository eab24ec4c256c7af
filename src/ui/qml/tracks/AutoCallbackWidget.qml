import QtQuick

// An empty box that runs `callback` once after it is first drawn and waits
// for it (a promise or nothing). A new instance runs it again.
Item {
    id: root

    property var callback: null
    property bool done: false

    width: 0
    height: 0

    Component.onCompleted: Qt.callLater(function () {
        if (root.done)
            return
        root.done = true
        if (typeof root.callback === "function")
            return Promise.resolve(root.callback())
    })
}
