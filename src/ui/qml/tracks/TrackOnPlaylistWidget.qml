import QtQuick
import QtQuick.Controls
import Tunecrate

// A track of the selected playlist: its audio player, a slider that picks a
// time, the button that pins a marker there, the marker dots along the
// bottom, and, while a marker is selected, the panel with its note. The
// player area is also the drag source that moves the track onto another
// playlist in the sidebar; a double click on it opens the track editor.
//
// For practice: a drag across the waveform loops that stretch (drawn over
// the waveform), the keys loop between the markers around the play position
// and move the loop from marker to marker, and the row's menu (its "more"
// button, or a right click on the player) sets the speed, shown on the card
// while it is not 1×. The title's tooltip gives the track's loudness.
//
// The row's data comes from the list's live query of the playlist's tracks,
// so it follows every change of the track document.
//
// A track may come in versions: the chip beside the add-marker button shows
// the one that plays and lists them (TrackVersionMenu), the row's menu
// uploads a new one, and so does a file dropped on the row. Markers made on an older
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
    // A search hit's note: the panel opens on the marker (with its note as
    // the list of markers has it, else `note`) and the player moves to
    // `seconds`.
    function openNoteAt(markerPath, note, seconds) {
        let shown = note
        for (let i = 0; i < markers.count; ++i) {
            const marker = markers.get(i)
            if (marker.path === markerPath) {
                shown = marker.name
                break
            }
        }
        rowModel.openMarker(markerPath, shown)
        if (player.visible)
            player.seekTo(Math.max(0, seconds) * 1000)
    }
    // Practice. The track's length in seconds, as the player knows it.
    readonly property real lengthSeconds: player.model.duration > 0 ? player.model.duration / 1000
                                                                    : Math.max(0, root.durationAsDouble)
    readonly property bool looping: player.model.looping
    // The marker times, and the track's start and end, in order.
    function loopBounds() {
        const bounds = [0]
        for (let i = 0; i < markers.count; ++i) {
            const at = Number(markers.get(i).order)
            if (at > 0 && at < root.lengthSeconds)
                bounds.push(at)
        }
        bounds.push(root.lengthSeconds)
        bounds.sort(function (a, b) { return a - b })
        return bounds
    }
    // L: loops between the marker before the play position (or the start)
    // and the one after it (or the end); again, stops looping.
    function toggleLoop() {
        if (!player.visible)
            return
        if (root.looping) {
            player.model.clearLoop()
            return
        }
        const here = root.playheadSeconds
        const bounds = root.loopBounds()
        let from = 0
        let to = root.lengthSeconds
        for (const at of bounds) {
            if (at <= here + 0.05 && at > from)
                from = at
            if (at > here + 0.05 && at < to)
                to = at
        }
        player.model.setLoop(from * 1000, to * 1000)
    }
    // Shift+[ and Shift+]: each end of the loop moves to the marker before
    // (-1) or after (+1) it; playback follows into the loop.
    function moveLoop(direction) {
        if (!player.visible || !root.looping)
            return
        const bounds = root.loopBounds()
        const step = function (t) {
            let found = -1
            for (const at of bounds) {
                if (direction < 0 && at < t - 0.05)
                    found = at
                if (direction > 0 && at > t + 0.05 && found < 0)
                    found = at
            }
            return found
        }
        const from = step(player.model.loopStart / 1000)
        const to = step(player.model.loopEnd / 1000)
        if (from >= 0 && to > from)
            player.model.setLoop(from * 1000, to * 1000)
    }
    // Escape: stops looping; false when there was no loop.
    function clearLoop() {
        if (!root.looping)
            return false
        player.model.clearLoop()
        return true
    }
    function stepSpeed(steps) {
        if (player.visible)
            player.model.stepSpeed(steps)
    }
    function openMenu() {
        if (player.visible)
            rowMenu.popup(moreButton, moreButton.width - rowMenu.width, moreButton.height)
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
                // The title stops short of the menu and add-marker buttons.
                titleEndMargin: player.x + player.width - moreButton.x + 8
                infoTip: waveform.loudnessText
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
            TapHandler {
                objectName: "trackPlayerRightClick"
                acceptedButtons: Qt.RightButton
                onTapped: function (point) {
                    if (player.visible)
                        rowMenu.popup(playerArea, point.position.x, point.position.y)
                }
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

            // The loop, over the waveform: a tint between two edges.
            Rectangle {
                id: loopRegion
                objectName: "loopRegion"
                visible: root.looping && root.lengthSeconds > 0
                readonly property real from: Math.max(0, Math.min(1, player.model.loopStart / 1000 / root.lengthSeconds))
                readonly property real to: Math.max(0, Math.min(1, player.model.loopEnd / 1000 / root.lengthSeconds))
                x: Math.round(waveform.width * from)
                width: Math.max(2, Math.round(waveform.width * to) - x)
                height: parent.height
                color: Qt.rgba(LoomkitTheme.tertiary.r, LoomkitTheme.tertiary.g, LoomkitTheme.tertiary.b, LoomkitTheme.dark ? 0.32 : 0.16)
                Rectangle { width: 2; height: parent.height; color: LoomkitTheme.tertiary }
                Rectangle { x: parent.width - 2; width: 2; height: parent.height; color: LoomkitTheme.tertiary }
            }
            // The stretch a drag is choosing, until it is let go.
            Rectangle {
                objectName: "loopSelection"
                visible: strip.selecting
                x: Math.min(strip.pressX, strip.currentX)
                width: Math.abs(strip.currentX - strip.pressX)
                height: parent.height
                color: Qt.rgba(LoomkitTheme.tertiary.r, LoomkitTheme.tertiary.g, LoomkitTheme.tertiary.b, 0.12)
                border.width: 1
                border.color: Qt.rgba(LoomkitTheme.tertiary.r, LoomkitTheme.tertiary.g, LoomkitTheme.tertiary.b, 0.6)
            }
        }

        LoomkitIconButton {
            id: moreButton
            objectName: "trackMenuButton"
            visible: player.visible
            anchors.right: versionMenu.visible ? versionMenu.left : addMarkerButton.left
            anchors.rightMargin: 6
            anchors.verticalCenter: addMarkerButton.verticalCenter
            buttonSize: 28
            iconName: "more_vert"
            iconSize: 20
            iconColor: LoomkitTheme.secondaryText
            // The keys belong to the main screen's reviewing.
            focusPolicy: Qt.NoFocus
            pressAction: function () { root.openMenu() }
        }

        // The row's menu: the markers' exports and import, the speed and a
        // new version.
        TrackRowMenu {
            id: rowMenu
            player: player.model
            versions: versionsModel
            trackPath: root.path
            fileUrl: root.fileUrl
            sourceFile: root.sourceFile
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

        // The waveform strip under the pointer: a tap sets the marker slider
        // there and seeks the player (as a tap on the slider does), a drag
        // across it loops the stretch dragged over. A press on the slider's
        // triangle goes on to the slider, which it drags.
        MouseArea {
            id: strip
            objectName: "waveformStrip"
            x: waveform.x
            y: waveform.y
            width: waveform.width
            height: waveform.height
            acceptedButtons: Qt.LeftButton
            property real pressX: 0
            property real currentX: 0
            property bool selecting: false
            function secondsAt(x) {
                return Math.max(0, Math.min(1, x / Math.max(1, width))) * root.lengthSeconds
            }
            onPressed: function (mouse) {
                const handleX = markerSlider.x + markerSlider.leftPadding
                                + markerSlider.visualPosition * markerSlider.availableWidth - x
                if (Math.abs(mouse.x - handleX) <= 9 || !player.visible) {
                    mouse.accepted = false
                    return
                }
                pressX = mouse.x
                currentX = mouse.x
                selecting = false
            }
            onPositionChanged: function (mouse) {
                currentX = Math.max(0, Math.min(width, mouse.x))
                if (Math.abs(currentX - pressX) >= 3)
                    selecting = true
            }
            onReleased: function (mouse) {
                if (selecting) {
                    selecting = false
                    player.model.setLoop(secondsAt(pressX) * 1000, secondsAt(currentX) * 1000)
                    return
                }
                const seconds = TrackRow.roundDoubleToNDecimalPlaces(
                                    Math.max(0, Math.min(1, mouse.x / Math.max(1, width))) * root.sliderMaximum, 2)
                rowModel.setMarkerPosition(seconds)
                player.seekTo(seconds * 1000)
            }
            onCanceled: selecting = false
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
