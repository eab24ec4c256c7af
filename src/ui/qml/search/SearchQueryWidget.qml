import QtQuick
import Tunecrate

// An invisible query component of the search popup: once its first frame has
// been drawn it runs its model's search (sets, playlists or tracks) once. It
// draws nothing and takes no space.
Item {
    id: root

    required property SearchQueryModel model

    width: 0
    height: 0

    function start() {
        if (root.model)
            root.model.run()
    }

    Connections {
        id: firstFrame
        target: root.Window.window
        function onFrameSwapped() {
            firstFrame.enabled = false
            root.start()
        }
    }
    // Without a window (or one that draws no frames) the search still runs.
    Component.onCompleted: Qt.callLater(function () {
        if (!root.Window.window)
            root.start()
    })
}
