import QtQuick
import QtQuick.Controls
import Tunecrate

// The main content: the selected playlist's header and its tracks, live, by
// "order". Rows are created as they scroll into view; each row is keyed by
// its track's id, so it keeps its state when the list is reordered.
ListView {
    id: root
    objectName: "trackList"

    property string playlistPath: ""
    // The list starts this far below the top of the main content (the
    // window's title strip lies there): the header's 40 px of space above
    // it count this in, so the header sits where it would without it.
    property real topInset: 0
    // The playlist and its set, live (the header shows their names).
    readonly property alias playlist: playlist
    readonly property alias set: set
    // The playlist, or the set it belongs to, was deleted while it is still
    // the selected one: a placeholder stands in for its tracks and the
    // header's buttons are off, so nothing goes into a playlist nobody can
    // see. The selection itself stays.
    readonly property bool playlistDeleted: playlist.loaded && playlist.fields.is_deleted === true
    readonly property bool setDeleted: set.loaded && set.fields.is_deleted === true
    readonly property bool playlistGone: playlistDeleted || setDeleted
    // Whether the main screen holds the keyboard (the focused row shows it).
    property bool keyboardActive: false
    property TunecrateModel tunecrate: null
    readonly property bool loaded: tracks.loaded
    readonly property alias tracks: tracks

    signal reorderRequested()
    signal uploadRequested()
    // Escape in a note field: the main screen takes the keyboard back.
    signal keyboardReleased()

    // Keyboard reviewing: the row the keys work on. Until Up or Down is used
    // (keyboardIndex -1), it is the playing track's row, else the first.
    property int keyboardIndex: -1
    readonly property int focusedIndex: {
        if (root.count === 0)
            return -1
        if (root.keyboardIndex >= 0)
            return Math.min(root.keyboardIndex, root.count - 1)
        return Math.max(0, tracks.indexOfId(root.playingTrackId))
    }
    // A track that starts playing (autoplay moving on, a play button) takes
    // the keys back from a row chosen with Up or Down, so that they act on
    // the track that plays.
    readonly property string playingTrackId: AudioPlayback.playingTrackId
    onPlayingTrackIdChanged: {
        if (root.playingTrackId !== "")
            root.keyboardIndex = -1
    }
    // The desktop's media controls start the focused track when nothing
    // plays yet.
    Binding {
        target: MediaControls
        property: "focusedTrackIndex"
        value: root.focusedIndex
    }
    // The row at `index`, brought into view (and so made) first.
    function rowAt(index) {
        if (index < 0 || index >= root.count)
            return null
        root.positionViewAtIndex(index, ListView.Contain)
        const slot = root.itemAtIndex(index)
        return slot ? slot.row : null
    }
    function focusedRow() {
        return root.rowAt(root.focusedIndex)
    }
    function moveKeyboardFocus(step) {
        if (root.count === 0)
            return
        const from = root.focusedIndex
        root.keyboardIndex = Math.max(0, Math.min(root.count - 1, from + step))
        root.rowAt(root.keyboardIndex)
    }
    onPlaylistPathChanged: {
        root.keyboardIndex = -1
        pendingScroll.trackId = ""
        scroll.landingTrackId = ""
        root.pendingNote = null
    }

    // A search hit's note: brings the track's row to landingY (as
    // scrollToTrack) and then opens the marker's note panel there and moves
    // the player to the marker's time; noteOpened(trackId) follows once done.
    signal noteOpened(string trackId)
    property var pendingNote: null
    function openNote(trackId, markerPath, note, seconds, durationMs) {
        root.pendingNote = {trackId: trackId, markerPath: markerPath, note: note, seconds: seconds}
        root.scrollToTrack(trackId, durationMs)
    }
    function finishPendingNote(index) {
        const pending = root.pendingNote
        if (!pending || index < 0 || tracks.indexOfId(pending.trackId) !== index)
            return
        const slot = root.itemAtIndex(index)
        if (!slot)
            return
        root.pendingNote = null
        slot.row.openNoteAt(pending.markerPath, pending.note, pending.seconds)
        root.noteOpened(pending.trackId)
    }

    // Scrolls to `y` (content coordinates, clamped to the scrollable range)
    // over `durationMs` with the standard ease.
    function scrollTo(y, durationMs) {
        scroll.stop()
        scroll.to = root.clampedContentY(y)
        scroll.duration = durationMs
        scroll.start()
    }
    function clampedContentY(y) {
        const top = root.originY
        const bottom = Math.max(top, root.originY + root.contentHeight - root.height)
        return Math.max(top, Math.min(bottom, y))
    }
    readonly property bool scrolling: scroll.running

    // Where a row scrolled to by scrollToTrack lands: its top this far below
    // the window's top (as far as the list can scroll).
    property real landingY: 200
    // Brings the row of track `docId` to landingY over `durationMs`, found by
    // its place in the list, so it needs no row on screen (rows exist only
    // near the view). A track the list does not hold yet (its playlist is
    // still loading) is scrolled to once it is listed, unless the user
    // scrolls first or 10 s pass.
    function scrollToTrack(docId, durationMs) {
        pendingScroll.trackId = docId
        pendingScroll.durationMs = durationMs
        pendingScroll.restart()
        root.runPendingScroll()
    }
    function runPendingScroll() {
        const id = pendingScroll.trackId
        const index = id !== "" && tracks.loaded ? tracks.indexOfId(id) : -1
        if (index < 0)
            return
        pendingScroll.stop()
        pendingScroll.trackId = ""
        const target = root.contentYLanding(index)
        if (target === undefined)
            return
        scroll.landingTrackId = id
        root.scrollTo(target, pendingScroll.durationMs)
        if (pendingScroll.durationMs <= 0)
            root.finishPendingNote(index)
    }
    // The contentY that puts the row at `index` at landingY; undefined when
    // the row cannot be laid out. The list is left where it was.
    function contentYLanding(index) {
        const from = root.contentY
        root.positionViewAtIndex(index, ListView.Beginning)
        const slot = root.itemAtIndex(index)
        const target = slot ? slot.y - (root.landingY - root.mapToItem(null, 0, 0).y) : undefined
        root.contentY = from
        return target
    }
    Timer {
        id: pendingScroll
        property string trackId: ""
        property int durationMs: 0
        interval: 10000
        onTriggered: trackId = ""
    }
    onMovementStarted: {
        pendingScroll.trackId = ""
        scroll.landingTrackId = ""
        root.pendingNote = null
    }

    NumberAnimation {
        id: scroll
        // The track whose row this scroll brings to landingY.
        property string landingTrackId: ""
        target: root
        property: "contentY"
        easing.type: Easing.Bezier
        easing.bezierCurve: [0.25, 0.1, 0.25, 1.0, 1, 1]
        // Rows laid out on the way may differ in height from the estimate
        // the target was taken from (an open note panel): the row is put
        // exactly in place at the end.
        onFinished: {
            const index = landingTrackId !== "" ? tracks.indexOfId(landingTrackId) : -1
            landingTrackId = ""
            if (index < 0)
                return
            const slot = root.itemAtIndex(index)
            if (!slot)
                return
            const off = slot.mapToItem(null, 0, 0).y - root.landingY
            if (Math.abs(off) >= 1)
                root.contentY = root.clampedContentY(root.contentY + off)
            root.finishPendingNote(index)
        }
    }

    clip: true
    // Up and Down belong to the main screen's keyboard reviewing.
    keyNavigationEnabled: false
    spacing: 12
    cacheBuffer: 600
    boundsBehavior: Flickable.StopAtBounds
    reuseItems: false
    ScrollBar.vertical: LKScrollBar {}

    // The rows' state while they are out of view, for this playlist only.
    TrackRowStates {
        id: rowStateMap
        objectName: "trackRowStates"
        playlistPath: root.playlistPath
    }

    LiveDocument {
        id: playlist
        path: root.playlistPath
    }
    LiveDocument {
        id: set
        path: playlist.loaded ? String(playlist.fields.set_ref || "") : ""
    }
    // A deleted playlist's tracks stop playing with their rows.
    onPlaylistGoneChanged: {
        if (root.playlistGone)
            AudioPlayback.stopAll()
    }

    model: LiveRecordList {
        id: tracks
        objectName: "trackListModel"
        kind: LiveRecordList.Tracks
        parentPath: root.playlistPath
        active: !root.playlistGone
        onCountChanged: root.runPendingScroll()
        onLoadedChanged: root.runPendingScroll()
        // Playback knows the listed tracks, in order, whether their rows
        // exist or not: what plays next, and what stops when it is no longer
        // listed (deleted, or moved to another playlist).
        Component.onCompleted: AudioPlayback.followPlaylist(tracks)
    }

    // While the tracks cannot be kept current: a pill at the bottom, over the
    // list (not scrolled with it).
    NotLiveHint {
        id: trackListNotLive
        objectName: "trackListNotLive"
        parent: root
        live: tracks.live
        anchors.bottom: parent.bottom
        // Above the snack bar while one shows.
        anchors.bottomMargin: 16 + trackListNotLive.snackBarRoom
        anchors.horizontalCenter: parent.horizontalCenter
        z: 2
    }

    header: Column {
        width: root.width
        Item { width: 1; height: Math.max(0, 40 - root.topInset) }
        PlaylistHeader {
            width: parent.width
            playlist: root.playlist
            set: root.set
            actionsEnabled: !root.playlistGone
            onReorderRequested: root.reorderRequested()
            onUploadRequested: root.uploadRequested()
        }
        Item { width: 1; height: 25 }
        Item {
            // Before the first result: the spinner; an empty result shows nothing.
            width: parent.width
            height: tracks.loaded || root.playlistGone ? 0 : 50
            CustomCircularProgressIndicator {
                objectName: "trackListSpinner"
                visible: !tracks.loaded && !root.playlistGone
                anchors.centerIn: parent
                width: 50
                height: 50
                color: "#6D5FED"
            }
        }
        EmptyPlaylistWidget { trackList: root }
        Item {
            // A deleted playlist: its placeholder, centred in the space below
            // the header.
            visible: root.playlistGone
            width: parent.width
            height: visible ? Math.max(gone.implicitHeight + 100, root.height - y - 128) : 0
            DeletedPlaylistWidget {
                id: gone
                anchors.centerIn: parent
                setDeleted: !root.playlistDeleted && root.setDeleted
            }
        }
    }

    delegate: Item {
        id: slot
        required property int index
        required property string docId
        required property string path
        required property string name
        required property int duration
        required property real durationAsDouble
        required property string fileUrl
        required property string sourceFile
        required property string createdBy
        required property int version

        readonly property alias row: row

        width: root.width
        height: row.height

        TrackOnPlaylistWidget {
            id: row
            keyboardFocused: root.keyboardActive && slot.index === root.focusedIndex
            onKeyboardReleased: root.keyboardReleased()
            x: 25
            width: slot.width - 50
            rowStates: rowStateMap
            index: slot.index
            docId: slot.docId
            path: slot.path
            name: slot.name
            duration: slot.duration
            durationAsDouble: slot.durationAsDouble
            fileUrl: slot.fileUrl
            sourceFile: slot.sourceFile
            createdBy: slot.createdBy
            version: slot.version
            onDurationDetected: function (seconds) {
                if (root.tunecrate)
                    root.tunecrate.onDurationDetected(slot.path, slot.duration, seconds)
            }
        }
    }

    footer: Item {
        width: root.width
        height: 128 + 128
    }
}
