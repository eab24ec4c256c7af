import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tunecrate

// The main screen: the sidebar (search, "New Set", the sets and playlists;
// below 767 pixels in a drawer behind the narrow header's menu button), the
// selected playlist's header and track list, the settings drawer, and the
// keyboard shortcuts (Command/Ctrl+O reorder, Command/Ctrl+U upload).
FocusScope {
    id: root
    objectName: "tunecrateWidget"

    property alias model: viewState.model
    readonly property TunecrateModel tunecrate: viewState.model
    readonly property bool sidebarShown: Loomkit.responsiveVisibility(width, false, false, true)
    readonly property string selectedPlaylistId: LKAppState.currentSelectedPlaylistDocID
    readonly property string selectedPlaylistPath: selectedPlaylistId !== "" ? "playlists/" + selectedPlaylistId : ""
    // The window's title strip (its minimise, maximise and close buttons)
    // lies over the top of the screen; scrolled tracks pass out of sight
    // below it, not under its buttons.
    readonly property real titleStripHeight: {
        const window = root.Window.window
        return window && window.titleStripHeight !== undefined ? window.titleStripHeight : 0
    }
    // The text the last debounced search ran for (the search popup's term).
    property string lastSearchTerm: ""
    property alias trackList: trackList
    property alias settingsDrawer: drawer
    property alias sidebarMenuModel: sidebarModel

    // The search field's text has been still for 500 ms and is not empty.
    signal searchRequested(string term)
    // The reorder or the upload dialog is being opened (header button or
    // shortcut).
    signal reorderDialogRequested()
    signal uploadDialogRequested()

    LoomkitViewState {
        id: viewState
        builder: Component {
            TunecrateModel {}
        }
    }

    SetAndPlaylistSidebarMenuModel {
        id: sidebarModel
    }

    // "Log Out" while changes are not saved yet asks first.
    Connections {
        target: root.tunecrate
        function onLogOutWaits() {
            root.openDialog("qrc:/Tunecrate/qml/main/UnsavedChangesAlert.qml",
                            {tunecrate: root.tunecrate}, {dismissible: true})
        }
    }

    // Dialogs ----------------------------------------------------------------

    function openDialog(url, properties, options) {
        const component = Qt.createComponent(url)
        if (component.status !== Component.Ready)
            return Promise.resolve(undefined)
        return LKDialogs.open(component, properties, options)
    }
    function openNewSetDialog() {
        return openDialog("qrc:/Tunecrate/qml/library/NewSetWidget.qml", {},
                          {dismissible: true})
    }
    function openNewPlaylistDialog(setPath) {
        return openDialog("qrc:/Tunecrate/qml/library/NewPlaylistWidget.qml", {setPath: setPath},
                          {dismissible: true})
    }
    function openEditSetDialog(path) {
        return openDialog("qrc:/Tunecrate/qml/library/EditSetWidget.qml", {setPath: path},
                          {dismissible: true})
    }
    function openEditPlaylistDialog(path) {
        return openDialog("qrc:/Tunecrate/qml/library/EditPlaylistWidget.qml", {playlistPath: path},
                          {dismissible: true})
    }
    // Only into a playlist that is there: none while nothing is selected or
    // the selected one was deleted.
    function openReorderDialog() {
        if (root.selectedPlaylistId === "" || trackList.playlistGone)
            return
        root.reorderDialogRequested()
        openDialog("qrc:/Tunecrate/qml/tracks/ReorderTracksWidget.qml", {playlistPath: root.selectedPlaylistPath},
                   {dismissible: false})
    }
    function openUploadDialog() {
        if (root.selectedPlaylistId === "" || trackList.playlistGone)
            return
        root.uploadDialogRequested()
        openDialog("qrc:/Tunecrate/qml/upload/UploadTracksWidget.qml", {tunecrate: root.tunecrate},
                   {dismissible: false})
    }

    // Scrolling after a search hit: both wait a moment so that a rebuild
    // requested just before has been laid out.
    function scrollMainContentToTop() {
        return new Promise(function (resolve) {
            Qt.callLater(function () {
                trackList.scrollTo(trackList.originY, 1)
                resolve()
            })
        })
    }
    // Brings the row of track `trackId` about 200 px below the window's top
    // over 200 ms, found by its place in the list (its row need not exist
    // yet), as soon as the list holds it.
    function scrollToSelectedTrack(trackId) {
        return new Promise(function (resolve) {
            Qt.callLater(function () {
                if (trackId !== "")
                    trackList.scrollToTrack(trackId, 200)
                resolve()
            })
        })
    }

    // Search popup and the hits it opens ------------------------------------

    // The edit-track dialog for the track document at `trackPath`; resolves
    // at once when the dialog is not part of this build.
    function openEditTrackDialog(trackPath) {
        return openDialog("qrc:/Tunecrate/qml/tracks/EditTrackWidget.qml", {trackPath: trackPath},
                          {dismissible: true})
    }
    // Opens the popup for `term` under `field`; not waited for.
    function openSearchPopup(term, field) {
        const popup = searchPopupComponent.createObject(root, {
            anchorItem: field, searchTerm: term, setSelectedAction: root.openSetHit,
            playlistSelectedAction: root.openPlaylistHit, trackSelectedAction: root.openTrackHit,
            noteSelectedAction: root.openNoteHit})
        if (popup)
            popup.open()
        return popup
    }
    // Each hit action resolves once its editor has closed; the highlight it
    // set ends 3 s later (only that one: a newer hit keeps its own).
    function openSetHit(hit) {
        LKAppState.setHighlightedSetDocID(hit.id)
        LKAppState.update()
        return root.openEditSetDialog(hit.path).then(function () {
            SearchHighlight.clearLater({setId: hit.id})
        })
    }
    function openPlaylistHit(hit) {
        LKAppState.setHighlightedPlaylistDocID(hit.id)
        LKAppState.update()
        return root.openEditPlaylistDialog(hit.path).then(function () {
            SearchHighlight.clearLater({playlistId: hit.id})
        })
    }
    // A track hit shows its playlist (only the shown id changes: playback
    // stays started if it was) and brings its row into view behind the
    // editor, and again once the editor has closed. A track in no playlist
    // stops after its highlight (rejected: the popup stays open).
    function openTrackHit(hit) {
        LKAppState.setHighlightedTrackDocID(hit.id)
        // A place measured for an earlier hit is not this row's.
        LKAppState.setHighlightedTrackPositionY(-1)
        if (hit.playlistId === "")
            return Promise.reject(new Error("The track is in no playlist."))
        LKAppState.setCurrentSelectedPlaylistDocID(hit.playlistId)
        LKAppState.update()
        return root.scrollMainContentToTop().then(function () {
            root.scrollToSelectedTrack(hit.id)
            return root.openEditTrackDialog(hit.path)
        }).then(function () {
            return root.scrollToSelectedTrack(hit.id)
        }).then(function () {
            SearchHighlight.clearLater({trackId: hit.id})
        })
    }
    // A note hit shows its track's playlist, brings the track's row into
    // view, opens the marker's note panel there and moves the player to the
    // marker's time; the row is highlighted for 3 s. A note whose track
    // could not be read (no playlist known) stops after its highlight
    // (rejected: the popup stays open).
    function openNoteHit(hit) {
        LKAppState.setHighlightedTrackDocID(hit.trackId)
        LKAppState.setHighlightedTrackPositionY(-1)
        if (!hit.playlistId)
            return Promise.reject(new Error("The note's track is in no playlist."))
        LKAppState.setCurrentSelectedPlaylistDocID(hit.playlistId)
        LKAppState.update()
        return root.scrollMainContentToTop().then(function () {
            return new Promise(function (resolve) {
                Qt.callLater(function () {
                    trackList.openNote(hit.trackId, hit.path, hit.note, hit.seconds, 200)
                    resolve()
                })
            })
        }).then(function () {
            SearchHighlight.clearLater({trackId: hit.trackId})
        })
    }
    Component {
        id: searchPopupComponent
        SearchResultsPopup {}
    }

    Component.onCompleted: {
        root.forceActiveFocus()
        Qt.callLater(function () { if (root.tunecrate) root.tunecrate.runStartupAction() })
    }

    Shortcut {
        objectName: "reorderShortcut"
        sequences: ["Meta+O", "Ctrl+O"]
        context: Qt.WindowShortcut
        enabled: root.activeFocus && !drawer.opened
        onActivated: root.openReorderDialog()
    }
    Shortcut {
        objectName: "uploadShortcut"
        sequences: ["Meta+U", "Ctrl+U"]
        context: Qt.WindowShortcut
        enabled: root.activeFocus && !drawer.opened
        onActivated: root.openUploadDialog()
    }

    // A press outside the text field that holds the keyboard gives it back to
    // the screen (its shortcuts and reviewing keys; a control pressed may take
    // it after), and any press ends the keyboard frame. Every press passes
    // through to what is under it.
    MouseArea {
        objectName: "screenPressWatcher"
        anchors.fill: parent
        z: 1000
        acceptedButtons: Qt.AllButtons
        onPressed: function (mouse) {
            mouse.accepted = false
            root.reviewingByKeyboard = false
            const item = root.Window.activeFocusItem
            if (!item || item === root)
                return
            if ("cursorPosition" in item) {
                const at = item.mapFromItem(root, mouse.x, mouse.y)
                if (item.contains(at))
                    return
            }
            root.takeKeyboard()
        }
    }

    // Keyboard reviewing, while no text field has the keyboard: Space plays
    // or pauses the focused track, Left and Right seek 5 s (30 s with Shift),
    // M pins a marker at the play position and opens its note, [ and ] seek
    // to the previous and next marker, Up and Down move the focus between
    // tracks, ? lists the keys. For practice: L loops between the markers
    // around the play position (again: stops), Shift+[ and Shift+] move the
    // loop's ends to the previous and next markers, Escape stops looping,
    // - and = play slower and faster. The focused row shows a frame once a
    // key has been used, until the next click.
    property bool reviewingByKeyboard: false

    // Gives the keyboard to the screen itself: the field that had it lets go
    // (a focus scope would otherwise hand it back to that field).
    function takeKeyboard() {
        const item = root.Window.activeFocusItem
        if (item && item !== root && ("cursorPosition" in item))
            item.focus = false
        root.forceActiveFocus()
    }
    function textFieldHasKeyboard() {
        const item = root.Window.activeFocusItem
        return item !== null && item !== undefined && ("cursorPosition" in item)
    }
    function reviewKey(event) {
        if (drawer.opened || root.textFieldHasKeyboard() || root.selectedPlaylistId === "")
            return false
        const modifiers = event.modifiers & ~(Qt.KeypadModifier)
        if (event.key === Qt.Key_Question) {
            shortcutsOverlay.open()
            return true
        }
        const plain = modifiers === Qt.NoModifier
        const shift = modifiers === Qt.ShiftModifier
        // Shift+[ and Shift+] arrive as braces on most layouts.
        const loopStep = (shift && (event.key === Qt.Key_BraceLeft || event.key === Qt.Key_BracketLeft))
                         ? -1
                         : (shift && (event.key === Qt.Key_BraceRight || event.key === Qt.Key_BracketRight))
                           ? 1 : 0
        if (loopStep !== 0 || event.key === Qt.Key_L || event.key === Qt.Key_Escape
                || event.key === Qt.Key_Minus || event.key === Qt.Key_Equal || event.key === Qt.Key_Plus) {
            const practiced = trackList.focusedRow()
            // = and + share a key; + may come with Shift.
            const speedUp = event.key === Qt.Key_Equal && plain || event.key === Qt.Key_Plus && (plain || shift)
            if (!practiced || !(loopStep !== 0 || plain || speedUp))
                return false
            if (event.key === Qt.Key_Escape) {
                if (!practiced.clearLoop())
                    return false
            } else if (loopStep !== 0) {
                practiced.moveLoop(loopStep)
            } else if (event.key === Qt.Key_L) {
                practiced.toggleLoop()
            } else {
                practiced.stepSpeed(event.key === Qt.Key_Minus ? -1 : 1)
            }
            root.reviewingByKeyboard = true
            return true
        }
        switch (event.key) {
        case Qt.Key_Up:
        case Qt.Key_Down:
            if (!plain)
                return false
            trackList.moveKeyboardFocus(event.key === Qt.Key_Up ? -1 : 1)
            root.reviewingByKeyboard = true
            return true
        case Qt.Key_Space:
        case Qt.Key_Left:
        case Qt.Key_Right:
        case Qt.Key_M:
        case Qt.Key_BracketLeft:
        case Qt.Key_BracketRight:
            break
        default:
            return false
        }
        const seek = event.key === Qt.Key_Left || event.key === Qt.Key_Right
        if (!(plain || (seek && shift)))
            return false
        const row = trackList.focusedRow()
        if (!row)
            return false
        root.reviewingByKeyboard = true
        if (event.key === Qt.Key_Space)
            row.togglePlay()
        else if (seek)
            row.seekBy((event.key === Qt.Key_Left ? -1 : 1) * (shift ? 30 : 5))
        else if (event.key === Qt.Key_M)
            row.addMarkerAtPlayhead()
        else
            row.stepMarker(event.key === Qt.Key_BracketLeft ? -1 : 1)
        return true
    }
    Keys.onPressed: function (event) {
        event.accepted = root.reviewKey(event)
    }

    ShortcutsOverlay {
        id: shortcutsOverlay
        parent: Overlay.overlay
        onClosed: root.takeKeyboard()
    }

    Rectangle {
        anchors.fill: parent
        color: LoomkitTheme.secondaryBackground
    }

    SettingsDrawer {
        id: drawer
        parent: root
        tunecrate: root.tunecrate
    }

    // Below 767 pixels the sidebar lives in a drawer (the narrow header's
    // menu button); the settings open from it as from the sidebar's column.
    SidebarDrawer {
        id: sidebarDrawer
        parent: root
        available: !root.sidebarShown
    }
    function openSettings() {
        sidebarDrawer.close()
        drawer.open()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // Sidebar ------------------------------------------------------------
        Item {
            id: sidebarColumn
            visible: root.sidebarShown
            Layout.preferredWidth: 300
            Layout.maximumWidth: 300
            Layout.fillHeight: true
        }
        Rectangle {
            id: sidebar
            objectName: "sidebar"
            parent: root.sidebarShown ? sidebarColumn : sidebarDrawer.contentItem
            anchors.fill: parent
            color: LoomkitTheme.primaryBackground

            Item {
                id: sidebarTop
                width: parent.width
                height: 20
            }

            Rectangle {
                id: sidebarHeader
                objectName: "sidebarHeader"
                anchors.top: sidebarTop.bottom
                width: parent.width
                height: headerRow.implicitHeight + 50
                color: LoomkitTheme.primaryBackground
                z: 1

                Rectangle {
                    // The header's shadow: the alternate colour, 2 pixels below.
                    anchors.top: parent.bottom
                    width: parent.width
                    height: 2
                    color: LoomkitTheme.alternate
                }

                RowLayout {
                    id: headerRow
                    anchors.fill: parent
                    anchors.margins: 25
                    Image {
                        objectName: "sidebarLogo"
                        Layout.preferredWidth: 150
                        Layout.preferredHeight: 150 * (implicitWidth > 0 ? implicitHeight / implicitWidth : 0.3)
                        source: "qrc:/assets/images/Asset_3.png"
                        fillMode: Image.PreserveAspectFit
                        mipmap: true
                    }
                    Item { Layout.fillWidth: true }
                    LKIcon {
                        objectName: "settingsButton"
                        name: "settings"
                        size: 30
                        color: "#4095A1AC"
                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                        TapHandler { onTapped: root.openSettings() }
                    }
                }
            }

            SetAndPlaylistSidebarMenuWidget {
                id: sidebarMenu
                anchors.top: sidebarHeader.bottom
                anchors.topMargin: 2
                anchors.bottom: parent.bottom
                width: parent.width
                menuModel: sidebarModel
                header: Column {
                    width: sidebarMenu.width
                    spacing: 10
                    topPadding: 25
                    bottomPadding: 10

                    SearchField {
                        id: searchField
                        x: 25
                        width: parent.width - 50
                        onSearchRequested: function (term) {
                            root.lastSearchTerm = term
                            root.searchRequested(term)
                            root.openSearchPopup(term, searchField)
                        }
                    }

                    LKButtonWidget {
                        objectName: "newSetButton"
                        x: 25
                        width: parent.width - 50
                        text: "New Set"
                        pressAction: function () { return root.openNewSetDialog() }
                        showBusyIndicator: false
                        leadingIcon: Component {
                            LKIcon {
                                name: "add_circle"
                                size: 20
                                color: "#7F95A1AC"
                            }
                        }
                        options: LKButtonOptions {
                            width: Infinity
                            height: 50
                            color: LoomkitTheme.alternate
                            borderRadius: 8
                            iconPaddingEnd: 8
                            textStyle: LoomkitTheme.override(LoomkitTheme.titleSmall, {
                                fontFamily: "Manrope", fontSize: 16, fontWeight: 600,
                                color: LoomkitTheme.secondaryText})
                        }
                    }
                }
                footer: Item { width: 1; height: 25 }
                onEditSetRequested: function (path) { root.openEditSetDialog(path) }
                onEditPlaylistRequested: function (path) { root.openEditPlaylistDialog(path) }
                onNewPlaylistRequested: function (path) { root.openNewPlaylistDialog(path) }
            }
        }

        // Main content -------------------------------------------------------
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            NarrowHeader {
                id: narrowHeader
                visible: !root.sidebarShown
                width: parent.width
                onMenuRequested: sidebarDrawer.open()
            }

            TrackListView {
                id: trackList
                anchors.fill: parent
                // Below the narrow header when it shows, else below the window's
                // title strip (scrolled rows pass out of sight there).
                anchors.topMargin: narrowHeader.visible ? narrowHeader.height + 2 : root.titleStripHeight
                topInset: narrowHeader.visible ? 0 : root.titleStripHeight
                visible: root.selectedPlaylistId !== ""
                playlistPath: root.selectedPlaylistPath
                tunecrate: root.tunecrate
                keyboardActive: root.reviewingByKeyboard && root.activeFocus
                                && !root.textFieldHasKeyboard()
                onReorderRequested: root.openReorderDialog()
                onUploadRequested: root.openUploadDialog()
                onKeyboardReleased: root.takeKeyboard()
            }

            PlaylistUnselectedWidget {
                anchors.fill: parent
                anchors.topMargin: narrowHeader.visible ? narrowHeader.height + 2 : 0
                visible: root.selectedPlaylistId === ""
            }
        }
    }
}
