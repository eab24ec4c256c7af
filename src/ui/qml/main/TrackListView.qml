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
    property string playingTrackId: ""
    function refreshPlaying() {
        root.playingTrackId = AudioPlayback.playingTrackId()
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
    onPlaylistPathChanged: root.keyboardIndex = -1

    // Scrolls to `y` (content coordinates, clamped to the scrollable range)
    // over `durationMs` with the standard ease.
    function scrollTo(y, durationMs) {
        const top = root.originY
        const bottom = Math.max(top, root.originY + root.contentHeight - root.height)
        scroll.stop()
        scroll.to = Math.max(top, Math.min(bottom, y))
        scroll.duration = durationMs
        scroll.start()
    }

    NumberAnimation {
        id: scroll
        target: root
        property: "contentY"
        easing.type: Easing.Bezier
        easing.bezierCurve: [0.25, 0.1, 0.25, 1.0, 1, 1]
    }

    clip: true
    // Up and Down belong to the main screen's keyboard reviewing.
    keyNavigationEnabled: false
    spacing: 12
    cacheBuffer: 600
    boundsBehavior: Flickable.StopAtBounds
    reuseItems: false
    ScrollBar.vertical: LKScrollBar {}

    model: LiveRecordList {
        id: tracks
        objectName: "trackListModel"
        kind: LiveRecordList.Tracks
        parentPath: root.playlistPath
        // A track that plays on while its row is out of view stops once it is
        // no longer listed (deleted, or moved to another playlist).
        onCountChanged: {
            if (loaded)
                AudioPlayback.retainTracks(ids())
        }
        onLoadedChanged: {
            if (loaded)
                AudioPlayback.retainTracks(ids())
        }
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

    // A track whose row is out of view played to its end: the list goes on
    // as for a row's own end of track.
    Connections {
        target: AudioPlayback
        function onDetachedTrackFinished(trackId) {
            const index = tracks.indexOfId(trackId)
            if (index >= 0 && root.tunecrate)
                root.tunecrate.onAudioFinished(index, tracks.ids())
        }
    }

    header: Column {
        width: root.width
        Item { width: 1; height: 40 }
        PlaylistHeader {
            width: parent.width
            playlistPath: root.playlistPath
            onReorderRequested: root.reorderRequested()
            onUploadRequested: root.uploadRequested()
        }
        Item { width: 1; height: 25 }
        Item {
            // Before the first result: the spinner; an empty result shows nothing.
            width: parent.width
            height: tracks.loaded ? 0 : 50
            CustomCircularProgressIndicator {
                objectName: "trackListSpinner"
                visible: !tracks.loaded
                anchors.centerIn: parent
                width: 50
                height: 50
                color: "#6D5FED"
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

        readonly property alias row: row

        width: root.width
        height: row.height

        TrackOnPlaylistWidget {
            id: row
            keyboardFocused: root.keyboardActive && slot.index === root.focusedIndex
            onKeyboardReleased: root.keyboardReleased()
            onPlayingChanged: root.refreshPlaying()
            x: 25
            width: slot.width - 50
            index: slot.index
            docId: slot.docId
            path: slot.path
            name: slot.name
            duration: slot.duration
            durationAsDouble: slot.durationAsDouble
            fileUrl: slot.fileUrl
            sourceFile: slot.sourceFile
            onAudioFinished: function () {
                if (root.tunecrate)
                    root.tunecrate.onAudioFinished(slot.index, tracks.ids())
            }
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
