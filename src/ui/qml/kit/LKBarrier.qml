import QtQuick
import Tunecrate

// The dimming layer behind every modal surface of the app (dialogs, drawers,
// the key list): the theme's barrier colour, one look per theme. Set it as a
// popup's `Overlay.modal`.
Rectangle {
    objectName: "barrier"
    color: LoomkitTheme.barrierColorDefault
    Behavior on opacity {
        NumberAnimation {
            duration: 150
        }
    }
}
