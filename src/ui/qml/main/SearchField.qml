import QtQuick
import QtQuick.Controls
import Tunecrate

// The sidebar's search field. Every change restarts a 500 ms wait; when the
// text has been still that long and is not empty, searchRequested(text).
TextField {
    id: root
    objectName: "searchField"

    signal searchRequested(string term)

    placeholderText: "Search"
    placeholderTextColor: "#8095A1AC"
    font: LoomkitTheme.override(LoomkitTheme.labelMedium, {fontFamily: "Manrope"}).font
    color: LoomkitTheme.primaryText
    leftPadding: 15
    rightPadding: 15
    inputMethodHints: Qt.ImhNoPredictiveText
    background: Rectangle {
        implicitHeight: 44
        radius: 4
        color: "transparent"
        border.width: 1
        border.color: root.activeFocus ? LoomkitTheme.secondaryText : LoomkitTheme.alternate
    }

    onTextChanged: debounce.restart()

    Timer {
        id: debounce
        objectName: "searchDebounce"
        interval: 500
        onTriggered: {
            if (root.text !== "")
                root.searchRequested(root.text)
        }
    }
}
