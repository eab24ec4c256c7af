import QtQuick
import QtQuick.Controls
import Tunecrate

// A track's audio player card: the title, the position/duration text (or why
// the audio cannot play), a round play/pause button and the seek bar.
//
// Only one track plays at a time in the whole app: pressing play here pauses
// any other card's track; when the list announces this track as the next one
// (TunecrateController), it starts by itself if the user has started playback
// since the playlist was chosen. The local source file is played when it
// exists, else the download URL streams (through the configured proxy).
// Nothing plays until asked; a card that does not play holds no decoder.
// A speed other than 1 shows as a badge after the time ("0.75×").
Rectangle {
    id: root

    // The track's document id.
    property string trackId: ""
    // The track's stored download URL (the card makes it a streaming URL).
    property string audioUrl: ""
    // The track's source file on this computer, if any.
    property string localFilePath: ""
    property string title: ""
    // The title and the time text end this far before the card's end (at
    // least the play button's width), to keep clear of what lies over the
    // card there.
    property real titleEndMargin: 0
    // The stored length in seconds; 0 to 1 (a new track's placeholder) has
    // the real length probed while the card exists; -1 = not given.
    property real storedDurationSeconds: -1
    // Shown as a tooltip while the pointer rests on the title and the time
    // ("" for none).
    property string infoTip: ""

    property lkTextStyle titleTextStyle: LoomkitTheme.override(LoomkitTheme.bodyMedium, {
        fontFamily: "Manrope", fontSize: 14, fontWeight: 600})
    property lkTextStyle playbackDurationTextStyle: LoomkitTheme.override(
        LoomkitTheme.labelMedium, {fontFamily: "Manrope", fontSize: 12})
    property color fillColor: "transparent"
    property color playbackButtonColor: "#6D5FED"
    property color activeTrackColor: "#6D5FED"
    property color inactiveTrackColor: LoomkitTheme.alternate

    readonly property bool playing: player.playing
    readonly property string errorText: player.errorText
    readonly property string playbackStateText: player.stateText
    readonly property alias model: player

    // The audio played to its end (once per play-through; never after a
    // pause, a stop or a failure).
    signal audioFinished()
    // The audio's total length, at each update of the playing information
    // and when a probe found it; only lengths above 0.
    signal durationChanged(real milliseconds)

    function playOrPause() {
        player.playOrPause()
    }
    function seekTo(milliseconds) {
        if (milliseconds >= 0)
            player.seekTo(milliseconds)
    }

    objectName: "audioPlayer_" + trackId
    implicitWidth: 300
    implicitHeight: column.implicitHeight
    radius: 10
    color: fillColor

    LoomkitAudioPlayerModel {
        id: player
        trackId: root.trackId
        networkUrl: AudioPlayback.streamingUrl(root.audioUrl)
        localFilePath: root.localFilePath
        title: root.title
        storedDurationSeconds: root.storedDurationSeconds
        onAudioFinished: root.audioFinished()
        onDurationReported: function (milliseconds) {
            root.durationChanged(milliseconds)
        }
    }

    Column {
        id: column
        width: parent.width

        Item {
            width: parent.width
            height: Math.max(texts.y + texts.implicitHeight, button.height)

            Column {
                id: texts
                x: 15
                y: 10
                width: Math.max(0, parent.width - x - Math.max(button.width, root.titleEndMargin))
                spacing: 2

                HoverHandler {
                    id: textsHover
                }

                Text {
                    objectName: "playerTitle"
                    width: parent.width
                    text: root.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    // Every title starts at the card's start, whatever its
                    // script's direction.
                    horizontalAlignment: Text.AlignLeft
                    font: root.titleTextStyle.font
                    color: root.titleTextStyle.hasColor ? root.titleTextStyle.color
                                                        : LoomkitTheme.primaryText
                }

                Item {
                    width: parent.width
                    height: stateText.implicitHeight

                    Text {
                        id: stateText
                        objectName: "playbackStateText"
                        textFormat: Text.PlainText
                        width: Math.min(implicitWidth,
                                        parent.width - (speedBadge.visible ? speedBadge.width + 8 : 0))
                        text: player.hasError ? player.errorText : player.stateText
                        elide: Text.ElideRight
                        font: root.playbackDurationTextStyle.font
                        color: player.hasError ? LoomkitTheme.error
                             : root.playbackDurationTextStyle.hasColor
                               ? root.playbackDurationTextStyle.color : LoomkitTheme.secondaryText
                    }

                    // The speed, while it is not 1.
                    Rectangle {
                        id: speedBadge
                        objectName: "speedBadge"
                        visible: player.speedText !== ""
                        x: stateText.width + 8
                        anchors.verticalCenter: stateText.verticalCenter
                        width: speedLabel.implicitWidth + 12
                        height: speedLabel.implicitHeight + 2
                        radius: height / 2
                        color: Qt.rgba(root.playbackButtonColor.r, root.playbackButtonColor.g,
                                       root.playbackButtonColor.b, 0.14)
                        Text {
                            id: speedLabel
                            objectName: "speedBadgeText"
                            anchors.centerIn: parent
                            text: player.speedText
                            textFormat: Text.PlainText
                            font: LoomkitTheme.override(LoomkitTheme.labelMedium, {
                                fontSize: 11, fontWeight: 600}).font
                            color: root.playbackButtonColor
                        }
                    }
                }
            }

            ToolTip {
                objectName: "playerInfoTip"
                parent: texts
                visible: textsHover.hovered && root.infoTip !== ""
                delay: 500
                x: 0
                y: texts.height + 4
                contentItem: Text {
                    objectName: "playerInfoTipText"
                    text: root.infoTip
                    textFormat: Text.PlainText
                    font: LoomkitTheme.bodyMedium.font
                    color: LoomkitTheme.primaryText
                }
                background: Rectangle {
                    radius: 4
                    color: LoomkitTheme.secondaryBackground
                    border.width: 1
                    border.color: LoomkitTheme.alternate
                }
            }

            LoomkitIconButton {
                id: button
                objectName: "playPauseButton"
                anchors.right: parent.right
                anchors.top: parent.top
                buttonSize: 34
                iconSize: 34
                iconName: player.playing ? "pause_circle_filled"
                        : player.hasError ? "error" : "play_circle_filled"
                iconColor: player.hasError ? LoomkitTheme.error : root.playbackButtonColor
                pressAction: function () {
                    player.playOrPause()
                }
            }
        }

        PositionSeekWidget {
            id: seekBar
            objectName: "positionSeekWidget"
            width: parent.width
            currentPosition: player.position
            duration: player.duration
            activeTrackColor: root.activeTrackColor
            inactiveTrackColor: root.inactiveTrackColor
            seekTo: function (milliseconds) {
                root.seekTo(milliseconds)
            }
        }
    }
}
