import QtQuick

// A press area that tells a click from a double click: `tapped` comes once
// the double-click interval has passed without a second click, and
// `doubleTapped` at once on the second, so a double click never acts as a
// click too. It takes the press, so nothing under it reacts to it.
MouseArea {
    id: root

    signal tapped()
    signal doubleTapped()

    onClicked: single.restart()
    onDoubleClicked: {
        single.stop()
        root.doubleTapped()
    }

    Timer {
        id: single
        interval: Qt.styleHints.mouseDoubleClickInterval
        onTriggered: root.tapped()
    }
}
