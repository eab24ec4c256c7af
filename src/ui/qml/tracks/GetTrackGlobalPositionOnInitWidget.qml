import QtQuick
import Tunecrate

// An empty box that, one second after it is first shown, stores where it sits
// in the window (its top, in window coordinates) as the highlighted track's
// position, which the main screen scrolls to. It measures once per instance.
Item {
    id: root

    objectName: "trackPositionProbe"
    width: 0
    height: 0

    Timer {
        interval: 1000
        running: true
        onTriggered: {
            const window = root.Window.window
            if (!window)
                return
            const p = root.mapToItem(window.contentItem, 0, 0)
            LKAppState.setHighlightedTrackPositionY(p.y)
        }
    }
}
