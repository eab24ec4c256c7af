import QtQuick
import Tunecrate

// An icon of the bundled Material Icons font, chosen by its ligature name
// ("add_circle", "chevron_right", "logout", ...). A square of `size` pixels.
Text {
    id: root

    property string name: ""
    property real size: 24

    width: size
    height: size
    text: name
    font.family: LoomkitTheme.iconFamily
    font.pixelSize: Math.max(1, Math.round(size))
    color: LoomkitTheme.primaryText
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    textFormat: Text.PlainText
}
