import QtQuick
import QtQuick.Controls
import Tunecrate

// The seek bar: a slider over the audio's length that follows the playing
// position while the user does not hold it. While held it shows where the
// user drags (floored to whole milliseconds) and does not jump back; on
// release it calls seekTo once with that position.
//
// Times are in milliseconds. Nothing is shown for a negative duration.
Item {
    id: root

    property real currentPosition: 0
    property real duration: 0
    // function (milliseconds)
    property var seekTo: null
    property color activeTrackColor: "#6D5FED"
    property color inactiveTrackColor: LoomkitTheme.alternate

    // The position the bar shows.
    property real visibleValue: 0
    property bool isUserDragging: false

    readonly property real durationMs: Math.floor(duration)
    readonly property real percent: durationMs === 0 ? 0 : visibleValue / durationMs
    readonly property real sliderValue: {
        const value = Math.min(1, percent) * durationMs
        return value < 0 ? 1 : value
    }
    readonly property alias slider: slider

    onCurrentPositionChanged: {
        if (!isUserDragging)
            visibleValue = currentPosition
    }
    Component.onCompleted: visibleValue = currentPosition

    visible: duration >= 0
    implicitHeight: 24

    Slider {
        id: slider
        objectName: "seekSlider"
        anchors.fill: parent
        from: 0
        to: root.durationMs
        // The thumb's overlay needs 12 px on each side.
        leftPadding: 12
        rightPadding: 12
        topPadding: 0
        bottomPadding: 0
        live: true
        focusPolicy: Qt.NoFocus

        onPressedChanged: {
            if (pressed) {
                root.isUserDragging = true
                root.visibleValue = Math.floor(value)
            } else {
                root.isUserDragging = false
                if (typeof root.seekTo === "function")
                    root.seekTo(root.visibleValue)
            }
        }
        onMoved: root.visibleValue = Math.floor(value)

        background: LoomkitRoundedRectSliderTrackShape {
            x: 0
            y: 0
            width: slider.width
            height: slider.height
            enabled: slider.enabled
            trackHeight: 6
            horizontalRoom: 24
            thumbCenterX: slider.leftPadding + slider.position * slider.availableWidth
            activeTrackColor: root.activeTrackColor
            inactiveTrackColor: root.inactiveTrackColor
        }

        // No thumb (a handle without size, so the whole track maps to the
        // value range): only the round overlay around it while pressed.
        handle: Item {
            x: slider.leftPadding + slider.position * slider.availableWidth
            y: slider.height / 2
            width: 0
            height: 0

            Rectangle {
                objectName: "seekOverlay"
                x: -12
                y: -12
                width: 24
                height: 24
                radius: 12
                color: Qt.rgba(0x57 / 255, 0x63 / 255, 0x6C / 255, 32 / 255)
                visible: slider.pressed
            }
        }
    }

    // Outside a drag the slider shows the played position; during a drag it
    // keeps the user's value.
    Binding {
        target: slider
        property: "value"
        value: root.sliderValue
        when: !slider.pressed
        restoreMode: Binding.RestoreNone
    }
}
