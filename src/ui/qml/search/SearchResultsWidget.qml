import QtQuick
import QtQuick.Controls
import Tunecrate

// The search popup's content: the hits of `searchTerm` in four sections
// (sets, playlists, tracks, notes), each filled when its own search answers.
//
// Up and Down move the selection arrow over all hits (wrapping); Enter, or a
// tap on a hit's label, runs the section's action with the hit and waits for
// the promise it returns; once that has resolved, closeRequested() is
// emitted. A rejected action (or one that opened nothing) leaves the popup
// open. While an action runs, further hits are not opened.
FocusScope {
    id: root
    objectName: "searchResultsWidget"

    // Fixed for the popup's life.
    property string searchTerm: ""
    // function (hit) → Promise; hit maps as SearchQueryModel describes them.
    property var setSelectedAction: null
    property var playlistSelectedAction: null
    property var trackSelectedAction: null
    // A note's hit comes with its track's name and playlist id, as read so
    // far (SearchQueryModel.hitWithDetails).
    property var noteSelectedAction: null
    property alias model: viewState.model
    readonly property SearchResultsModel results: viewState.model
    readonly property bool opening: busy.opening

    signal closeRequested()

    implicitWidth: 250
    implicitHeight: 10 + box.height

    LoomkitViewState {
        id: viewState
        builder: Component {
            SearchResultsModel {
                searchTerm: root.searchTerm
            }
        }
    }

    QtObject {
        id: busy
        property bool opening: false
    }

    function actionFor(section) {
        if (section === "sets")
            return root.setSelectedAction
        if (section === "playlists")
            return root.playlistSelectedAction
        if (section === "tracks")
            return root.trackSelectedAction
        if (section === "notes")
            return root.noteSelectedAction
        return null
    }

    // Runs the section's action with `hit`; the popup closes once it is done.
    function openHit(section, hit) {
        const action = root.actionFor(section)
        if (busy.opening || !action || !hit)
            return
        if (section === "notes" && root.results && hit.index !== undefined)
            hit = root.results.searchNotesModel.hitWithDetails(hit.index)
        busy.opening = true
        const self = root
        Promise.resolve(hit).then(action).then(function () {
            Loomkit.safeSetState(self, function () {
                busy.opening = false
                root.closeRequested()
            })
        }, function () {
            Loomkit.safeSetState(self, function () { busy.opening = false })
        })
    }

    function openSelection() {
        const selection = root.results ? root.results.selectedHit() : ({})
        if (selection.section !== undefined)
            root.openHit(selection.section, selection.hit)
    }

    Item {
        id: keys
        objectName: "searchResultsKeys"
        focus: true
        Keys.onDownPressed: if (root.results) root.results.moveSelection(true)
        Keys.onUpPressed: if (root.results) root.results.moveSelection(false)
        Keys.onReturnPressed: root.openSelection()
        Keys.onEnterPressed: root.openSelection()
    }

    // A tap that no control takes gives the popup's keys the focus (and so
    // takes it from any text field).
    TapHandler {
        onTapped: keys.forceActiveFocus()
    }

    Rectangle {
        id: box
        objectName: "searchResultsBox"
        y: 10
        width: root.width
        height: Math.min(600, column.implicitHeight + 2)
        color: LoomkitTheme.secondaryBackground
        border.width: 1
        border.color: LoomkitTheme.alternate
        radius: 12
        clip: true

        Flickable {
            id: flick
            objectName: "searchResultsScroll"
            anchors.fill: parent
            anchors.margins: 1
            contentWidth: width
            contentHeight: column.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: LKScrollBar {}

            Column {
                id: column
                x: 19
                width: flick.width - 38
                topPadding: 20
                bottomPadding: 20

                Repeater {
                    model: root.results ? [
                        {section: "sets", title: "Sets", query: root.results.searchSetsModel},
                        {section: "playlists", title: "Playlists", query: root.results.searchPlaylistsModel},
                        {section: "tracks", title: "Tracks", query: root.results.searchTracksModel},
                        {section: "notes", title: "Notes", query: root.results.searchNotesModel}
                    ] : []
                    delegate: SearchResultSection {
                        required property var modelData
                        width: column.width
                        section: modelData.section
                        title: modelData.title
                        queryModel: modelData.query
                        searchTerm: root.searchTerm
                        selectedResultCode: root.results.selectedResultCode
                        // Each section follows its own search, so an answer
                        // rebuilds only its own rows.
                        searching: modelData.query.searching
                        failed: modelData.query.failed
                        hits: modelData.query.hits
                        places: modelData.query.places
                        authors: modelData.query.authors
                        onHitTapped: function (hit) { root.openHit(section, hit) }
                    }
                }
            }
        }
    }
}
