import QtQuick
import QtQuick.Controls
import Tunecrate

// A track of the selected playlist: its audio player, a slider that picks a
// time, the button that pins a marker there, the marker dots along the
// bottom, and, while a marker is selected, the panel with its note. The
// player area is also the drag source that moves the track onto another
// playlist in the sidebar; a double click on it opens the track editor.
//
// The row's data comes from the list's live query of the playlist's tracks,
// so it follows every change of the track document.
//
// A track may come in versions: the chip beside the add-marker button shows
// the one that plays and lists them (TrackVersionMenu), the row menu uploads
// a new one, and so does a file dropped on the row. Markers made on an older
// version than the one that plays show more faintly.
Column {
    id: root

    required property int index
    required property string docId
    required property string path
    required property string name
    required property int duration
    property real durationAsDouble: 0
    property string fileUrl: ""
    property string sourceFile: ""
    // "users/<uid>" of the track's creator.
    property string createdBy: ""
    // The version that plays (1 for a track without versions).
    property int version: 1
    property var onAudioFinished: null
    property var onDurationDetected: null
    // Where the list keeps this row's state while it is out of view.
    property TrackRowStates rowStates: null

    readonly property bool highlighted: docId !== "" && docId === LKAppState.highlightedTrackDocID
    readonly property alias model: rowModel
    readonly property real sliderMaximum: TrackRow.roundDoubleToNDecimalPlaces(
                                              Math.max(0, root.durationAsDouble), 2)

    function openEditor() {
        const component = Qt.createComponent("qrc:/Tunecrate/qml/tracks/EditTrackWidget.qml")
        if (component.status !== Component.Ready)
            return Promise.resolve(undefined)
        return LKDialogs.open(component, {trackPath: root.path},
                              {dismissible: true})
    }
    function focusMarkerNote() {
        if (noteLoader.item)
            noteLoader.item.focusNote()
    }

    // Keyboard reviewing (the main screen calls these for its focused row).
    // The player position in seconds.
    readonly property real playheadSeconds: player.visible ? player.model.position / 1000 : 0
    readonly property bool playing: player.playing
    // Whether the keyboard works on this row: a frame in the theme's text
    // colour shows it.
    property bool keyboardFocused: false
    // Escape was pressed in the note field.
    signal keyboardReleased()

    function togglePlay() {
        if (player.visible)
            player.playOrPause()
    }
    function seekBy(seconds) {
        if (!player.visible)
            return
        const length = player.model.duration > 0 ? player.model.duration
                                                 : root.durationAsDouble * 1000
        player.seekTo(Math.max(0, Math.min(length, player.model.position + seconds * 1000)))
    }
    // A marker at the play position, with its note open for typing.
    function addMarkerAtPlayhead() {
        rowModel.setMarkerPosition(root.playheadSeconds)
        rowModel.addMarker()
        root.focusNoteWhenOpen = true
        root.focusMarkerNote()
    }
    // Seeks to the marker before (-1) or after (+1) the play position. Like a
    // player's "previous", within a second after landing on a marker (and
    // while playback is still there) the step counts from that marker, not
    // from where playback has got to, so [ pressed again goes on to the
    // marker before.
    function stepMarker(direction) {
        const landed = root.landedMarkerSeconds
        const recent = landed >= 0 && Date.now() - root.landedAt < 1000
                       && root.playheadSeconds > landed - 0.05 && root.playheadSeconds < landed + 1.05
        const here = recent ? landed : root.playheadSeconds
        let target = -1
        for (let i = 0; i < markers.count; ++i) {
            const at = Number(markers.get(i).order)
            if (direction > 0 && at > here + 0.05 && (target < 0 || at < target))
                target = at
            if (direction < 0 && at < here - 0.05 && (target < 0 || at > target))
                target = at
        }
        if (target >= 0 && player.visible) {
            player.seekTo(target * 1000)
            root.landedMarkerSeconds = target
            root.landedAt = Date.now()
        }
    }
    // The marker the last step landed on (-1: none) and when (ms since 1970).
    property real landedMarkerSeconds: -1
    property double landedAt: 0
    property bool focusNoteWhenOpen: false

    objectName: "trackRow_" + docId
    spacing: 0

    TrackOnPlaylistModel {
        id: rowModel
        trackPath: root.path
        rowStates: root.rowStates
        versionNumber: root.version
        onMarkerOpened: function (note) {
            if (noteLoader.item)
                noteLoader.item.showNote(note)
        }
        onNoteCleared: {
            if (noteLoader.item)
                noteLoader.item.showNote("")
        }
    }

    TrackVersionsModel {
        id: versionsModel
        trackPath: root.path
    }

    Rectangle {
        id: frame
        objectName: "trackFrame"
        width: root.width
        height: 94 + 20
        radius: 8
        color: LoomkitTheme.primaryBackground
        border.width: 1
        border.color: root.highlighted ? LoomkitTheme.tertiary
                    : root.keyboardFocused ? LoomkitTheme.secondaryText : "transparent"

        Behavior on border.color {
            ColorAnimation { duration: 400; easing.type: Easing.InQuad }
        }

        // The player area: the card, the double click that opens the editor,
        // and the drag that carries the track to another playlist.
        Item {
            id: playerArea
            objectName: "trackPlayerArea"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 20
            height: Math.min(94, player.visible ? player.implicitHeight + 20 : 94)

            LoomkitAudioPlayer {
                id: player
                visible: root.fileUrl !== ""
                x: 11
                y: 10
                width: Math.max(0, parent.width - 11 - 12)
                trackId: root.docId
                audioUrl: root.fileUrl
                localFilePath: root.sourceFile
                title: root.name
                // The title stops short of the add-marker button.
                titleEndMargin: player.x + player.width - rowMenuButton.x + 8
                storedDurationSeconds: root.durationAsDouble
                titleTextStyle: LoomkitTheme.titleLarge
                playbackDurationTextStyle: LoomkitTheme.override(LoomkitTheme.labelMedium, {
                    fontSize: 12, fontWeight: 400, color: "#7F95A1AC"})
                fillColor: "transparent"
                playbackButtonColor: LoomkitTheme.tertiary
                activeTrackColor: LoomkitTheme.tertiary
                inactiveTrackColor: LoomkitTheme.alternate
                onAudioFinished: {
                    if (typeof root.onAudioFinished === "function")
                        root.onAudioFinished()
                }
                onDurationChanged: function (milliseconds) {
                    if (typeof root.onDurationDetected === "function")
                        root.onDurationDetected(Math.floor(milliseconds) / 1000)
                }
            }

            TapHandler {
                objectName: "trackPlayerDoubleTap"
                onDoubleTapped: root.openEditor()
            }

            DraggableTrackFeedbackWidget {
                id: ghost
                objectName: "trackDragGhost"

                readonly property string trackPath: root.path

                visible: drag.active
                trackName: root.name
                Drag.keys: [TrackDrag.mimeType]
                Drag.source: ghost
                Drag.hotSpot.x: width / 2
                Drag.hotSpot.y: height / 2
            }

            DragHandler {
                id: drag
                objectName: "trackDragHandler"
                target: ghost
                // Never takes the pointer from the seek bar or the buttons.
                grabPermissions: PointerHandler.CanTakeOverFromHandlersOfDifferentType
                                 | PointerHandler.ApproveTakeOverByAnything
                onActiveChanged: {
                    if (active) {
                        const overlay = root.Window.window ? root.Window.window.contentItem : root
                        const p = playerArea.mapToItem(overlay, centroid.position.x - ghost.width / 2,
                                                       centroid.position.y - ghost.height / 2)
                        ghost.parent = overlay
                        ghost.x = p.x
                        ghost.y = p.y
                        ghost.z = 1000
                        ghost.Drag.start()
                    } else {
                        ghost.Drag.drop()
                        ghost.parent = playerArea
                        ghost.x = 0
                        ghost.y = 0
                    }
                }
            }
        }

        // The waveform behind the marker slider and the dots, spanning the
        // slider's travel so that a point of it is the time the slider gives
        // there. It tints the part before the play position.
        WaveformView {
            id: waveform
            objectName: "trackWaveform"
            x: markerSlider.x + markerSlider.leftPadding
            width: markerSlider.availableWidth
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 2
            height: 28
            // The local file only for a track this user uploaded from it on
            // this machine; else the stored URL (which the service fetches
            // only from the storage or the file proxy).
            source: WaveformService.sourceFor(root.fileUrl, root.sourceFile, root.createdBy)
            // Up to the play position, paused or playing (a tap while paused
            // shows where playback will go on at once).
            progress: player.model.duration > 0 ? player.model.position / player.model.duration : 0
            color: Qt.rgba(LoomkitTheme.secondaryText.r, LoomkitTheme.secondaryText.g,
                           LoomkitTheme.secondaryText.b, 0.35)
            playedColor: Qt.rgba(LoomkitTheme.tertiary.r, LoomkitTheme.tertiary.g,
                                 LoomkitTheme.tertiary.b, 0.75)

            // A faint shimmer while the track is analysed, sweeping across
            // the strip and cut off at its ends.
            Item {
                anchors.fill: parent
                clip: true
                visible: waveform.analysing

                Rectangle {
                    id: shimmer
                    objectName: "waveformShimmer"
                    visible: waveform.analysing
                    y: 0
                    width: 80
                    height: parent.height
                    opacity: 0.25
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: "transparent" }
                        GradientStop { position: 0.5; color: LoomkitTheme.secondaryText }
                        GradientStop { position: 1; color: "transparent" }
                    }
                    NumberAnimation on x {
                        running: shimmer.visible
                        loops: Animation.Infinite
                        from: -80
                        to: waveform.width
                        duration: 1200
                    }
                }
            }

            // The marker lines, put here by the dots.
            Item {
                id: markerLines
                anchors.fill: parent
            }
        }

        LoomkitIconButton {
            id: addMarkerButton
            objectName: "addMarkerButton"
            anchors.right: parent.right
            anchors.rightMargin: 60
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 65
            buttonSize: 28
            borderRadius: 14
            borderWidth: 1
            borderColor: LoomkitTheme.tertiary
            iconName: "add"
            iconSize: 20
            iconColor: LoomkitTheme.tertiary
            pressAction: function () {
                rowModel.addMarker()
            }
        }

        TrackVersionMenu {
            id: versionMenu
            anchors.right: addMarkerButton.left
            anchors.rightMargin: 8
            anchors.verticalCenter: addMarkerButton.verticalCenter
            versions: versionsModel
            version: root.version
            player: player.model
        }

        TrackRowMenuButton {
            id: rowMenuButton
            anchors.right: versionMenu.visible ? versionMenu.left : addMarkerButton.left
            anchors.rightMargin: 6
            anchors.verticalCenter: addMarkerButton.verticalCenter
            versions: versionsModel
        }

        // A file from the file manager dropped on the row: its new version.
        DropArea {
            id: versionDrop
            objectName: "trackVersionDrop"
            anchors.fill: parent
            keys: ["text/uri-list"]
            onEntered: function (drag) {
                drag.accepted = drag.hasUrls
            }
            onDropped: function (drop) {
                if (drop.hasUrls && versionsModel.dropUrls(drop.urls))
                    drop.acceptProposedAction()
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: frame.radius
            visible: versionDrop.containsDrag
            color: "transparent"
            border.width: 2
            border.color: LoomkitTheme.tertiary
        }

        Slider {
            id: markerSlider
            objectName: "markerSlider"
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 10
            height: 25
            padding: 0
            leftPadding: 20
            rightPadding: 20
            from: 0
            to: root.sliderMaximum
            value: rowModel.markerPosition
            live: true
            // The keys belong to the main screen's reviewing.
            focusPolicy: Qt.NoFocus
            onMoved: rowModel.setMarkerPosition(value)
            onPressedChanged: {
                if (pressed)
                    return
                rowModel.setMarkerPosition(value)
                // A tap (pressed and let go at one point) on the strip also
                // seeks the player there; a drag, however short, does not.
                if (!sliderPointer.moved && player.visible)
                    player.seekTo(value * 1000)
            }
            // Watches the pointer (without taking it from the slider): whether
            // it moved while pressed.
            PointHandler {
                id: sliderPointer
                objectName: "markerSliderPointer"
                target: null
                property bool moved: false
                onActiveChanged: {
                    if (active)
                        moved = false
                }
                onPointChanged: {
                    if (!active)
                        return
                    const from = point.scenePressPosition
                    const to = point.scenePosition
                    if (Math.abs(to.x - from.x) >= 1 || Math.abs(to.y - from.y) >= 1)
                        moved = true
                }
            }
            background: Item {}
            handle: Item {
                x: markerSlider.leftPadding + markerSlider.visualPosition * markerSlider.availableWidth - 15
                y: (markerSlider.height - 30) / 2
                width: 30
                height: 30
                CustomTriangleSliderThumbShape {
                    objectName: "markerSliderThumb"
                    anchors.fill: parent
                }
                CustomTriangleSliderOverlayShape {
                    anchors.centerIn: parent
                    visible: markerSlider.pressed
                }
            }
        }

        // The marker dots, by their time along the strip.
        Item {
            id: timeline
            objectName: "markerTimeline"
            anchors.left: parent.left
            anchors.leftMargin: 13
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.bottom: parent.bottom
            height: 20

            ProgressBar {
                objectName: "markerTimelineProgress"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: !markers.loaded
                indeterminate: true
                height: 2
                padding: 0
                background: Item {}
                contentItem: Rectangle {
                    color: LoomkitTheme.tertiary
                    opacity: 0.6
                }
            }

            Repeater {
                model: LiveRecordList {
                    id: markers
                    objectName: "markerList"
                    kind: LiveRecordList.Markers
                    parentPath: root.path
                }

                delegate: Item {
                    id: dot
                    required property string docId
                    required property string path
                    required property string name
                    required property real order
                    required property int version

                    readonly property real alignment: TrackRow.getMarkerStackXCoordinate(
                                                          dot.order, Math.max(0, root.durationAsDouble))
                    readonly property bool selected: rowModel.selectedMarkerId === dot.docId

                    objectName: "markerDot_" + docId
                    visible: alignment !== -100
                    // Made on an older version than the one that plays.
                    readonly property bool older: dot.version < root.version
                    opacity: older && !selected ? 0.4 : 1
                    width: 20
                    height: 20
                    x: (timeline.width - width) * (alignment + 1) / 2
                    anchors.verticalCenter: parent.verticalCenter

                    Rectangle {
                        anchors.centerIn: parent
                        width: 5
                        height: 5
                        radius: 2.5
                        color: dot.selected ? LoomkitTheme.tertiary : "#4DFFFFFF"
                    }
                    TapHandler {
                        onTapped: rowModel.tapMarker(dot.path, dot.name)
                    }

                    // A thin line through the waveform at the marker's time.
                    Rectangle {
                        objectName: "markerLine"
                        parent: markerLines
                        visible: dot.visible && waveform.ready && root.durationAsDouble > 0
                        x: Math.round(waveform.width * Math.min(1, dot.order / root.durationAsDouble))
                        width: 1
                        height: markerLines.height
                        color: dot.selected ? LoomkitTheme.tertiary : LoomkitTheme.secondaryText
                        opacity: dot.older && !dot.selected ? 0.3 : 0.7
                    }

                    // The first line of the note, as plain text, while hovered:
                    // beside the dot, over the waveform strip, so that it
                    // covers neither the title above nor anything outside the
                    // row (the sidebar); a long line ends with an ellipsis.
                    HoverHandler {
                        id: hover
                    }
                    ToolTip {
                        id: tip
                        objectName: "markerTooltip"
                        readonly property string firstLine: dot.name.split("\n")[0].trim()
                        // The dot's left edge in the row.
                        readonly property real dotInRow: timeline.x + dot.x
                        readonly property real widest: Math.max(0, root.width - 8)
                        visible: hover.hovered && firstLine !== ""
                        delay: 300
                        width: Math.min(implicitWidth, widest)
                        x: dotInRow + dot.width + 4 + width <= root.width - 4
                           ? dot.width + 4
                           : Math.max(4 - dotInRow, Math.min(-width - 4, root.width - 4 - width - dotInRow))
                        y: dot.height - implicitHeight - 2
                        contentItem: Text {
                            objectName: "markerTooltipText"
                            text: tip.firstLine
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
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
                }
            }
        }

        Loader {
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            active: root.highlighted
            sourceComponent: GetTrackGlobalPositionOnInitWidget {}
        }
    }

    // A new version whose audio is already in a track: where, and the answer.
    Item {
        width: 1
        height: duplicateNotice.visible ? 8 : 0
    }
    UploadDuplicateNotice {
        id: duplicateNotice
        objectName: "trackVersionDuplicate"
        x: 12
        width: root.width - 24
        duplicateText: versionsModel.duplicateText
        asks: true
        onAnswered: uploadAnyway => versionsModel.answerDuplicate(uploadAnyway)
    }

    Item {
        width: 1
        height: noteLoader.active ? 10 : 0
    }

    Loader {
        id: noteLoader
        width: root.width
        height: active && item ? item.implicitHeight : 0
        active: rowModel.selectedMarkerPath !== ""
        sourceComponent: MarkerNotePanel {
            model: rowModel
            markerPath: rowModel.selectedMarkerPath
            trackDurationMs: player.visible && player.model.duration > 0
                             ? player.model.duration
                             : (root.durationAsDouble > 0 ? root.durationAsDouble : root.duration) * 1000
            initialNote: rowModel.noteText
            onKeyboardReleased: root.keyboardReleased()
        }
        onLoaded: {
            if (root.focusNoteWhenOpen) {
                root.focusNoteWhenOpen = false
                item.focusNote()
            }
        }
    }
}
