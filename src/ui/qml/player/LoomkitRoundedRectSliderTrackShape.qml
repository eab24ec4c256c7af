import QtQuick
import Tunecrate

// The seek bar's track: the unplayed part (from 2 px left of the thumb centre
// to the right end) and over it the played part (from the left end to the
// thumb centre), both rounded with radius 2. The played part is always on the
// left, whatever the text direction. Each colour moves between its disabled
// and enabled value with the slider's enable animation. Nothing is painted
// while the track height is not above 0.
Item {
    id: root

    // The thumb centre in this item's coordinates.
    property real thumbCenterX: trackRect.x
    property real trackHeight: 6
    // The horizontal room of the thumb and its overlay, taken from the width.
    property real horizontalRoom: 24
    property color activeTrackColor: "#6D5FED"
    property color inactiveTrackColor: LoomkitTheme.alternate
    property color disabledActiveTrackColor: Qt.rgba(LoomkitTheme.primaryText.r,
        LoomkitTheme.primaryText.g, LoomkitTheme.primaryText.b, 0.32)
    property color disabledInactiveTrackColor: Qt.rgba(LoomkitTheme.primaryText.r,
        LoomkitTheme.primaryText.g, LoomkitTheme.primaryText.b, 0.12)

    // 0 = disabled, 1 = enabled; animated like the slider's own.
    property real enableProgress: enabled ? 1 : 0
    Behavior on enableProgress {
        NumberAnimation { duration: 75 }
    }

    // The standard track rectangle: the width less the room for the thumb
    // and overlay, vertically centred, as high as the track.
    readonly property rect trackRect: Qt.rect(horizontalRoom / 2, (height - trackHeight) / 2,
                                              Math.max(0, width - horizontalRoom), trackHeight)
    readonly property color shownActiveColor: mix(disabledActiveTrackColor, activeTrackColor,
                                                  enableProgress)
    readonly property color shownInactiveColor: mix(disabledInactiveTrackColor, inactiveTrackColor,
                                                    enableProgress)

    function mix(from, to, t) {
        return Qt.rgba(from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t,
                       from.b + (to.b - from.b) * t, from.a + (to.a - from.a) * t)
    }

    visible: trackHeight > 0

    Rectangle {
        objectName: "unplayedPart"
        readonly property real startX: Math.max(root.trackRect.x, root.thumbCenterX - 2)
        x: startX
        y: root.trackRect.y
        width: Math.max(0, root.trackRect.x + root.trackRect.width - startX)
        height: root.trackRect.height
        radius: 2
        color: root.shownInactiveColor
    }

    Rectangle {
        objectName: "playedPart"
        x: root.trackRect.x
        y: root.trackRect.y
        width: Math.max(0, Math.min(root.thumbCenterX, root.trackRect.x + root.trackRect.width)
                           - root.trackRect.x)
        height: root.trackRect.height
        radius: 2
        color: root.shownActiveColor
    }
}
