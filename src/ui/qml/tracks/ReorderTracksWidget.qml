import QtQuick
import QtQml.Models
import Tunecrate

// The reorder dialog of a playlist: its name from a one-time read, and its
// tracks in a list whose rows are dragged by the handle at their end. Each
// drop writes the new order of every listed track in one batch
// (ReorderTracksModel.reorder); meanwhile "Reordering...." shows and the
// list keeps its place, invisible. It closes with the close button or
// Escape, with no result. The main screen opens it with `playlistPath`;
// left empty, the selected playlist is used.
//
// The dialog holds the keyboard focus on its focus node; a click anywhere
// in the card gives it back. Object names: "reorderTracksCloseButton",
// "reorderTracksPlaylistName", "reorderTracksReorderingText",
// "reorderTracksScroller", "reorderTrackList", "reorderTrackItem_<position>",
// "reorderTrackDragHandle_<position>", "reorderTracksFocusNode".
FocusScope {
    id: root
    objectName: "reorderTracksWidget"

    property LKDialog dialog: null
    property string playlistPath: ""
    property alias model: viewState.model
    readonly property ReorderTracksModel reorder: viewState.model
    readonly property bool reordering: reorder !== null && reorder.isReordering
    readonly property var window: root.Window.window
    readonly property real windowWidth: window ? window.width : 1200
    readonly property real windowHeight: window ? window.height : 800

    function close() {
        if (root.dialog)
            root.dialog.done(undefined)
    }

    // The dialog's keyboard focus, taken when it opens and by a click in
    // the card.
    function takeFocus() {
        if (focusNode.enabled && focusNode.visible)
            focusNode.forceActiveFocus()
        else
            root.focus = false
    }

    // A row was dropped: `from` is its position as read, `to` where it now
    // shows. The model takes the new index as a list reports it, counted
    // before the row is taken out.
    function drop(from, to) {
        if (root.reorder === null)
            return
        root.reorder.reorder(from, to > from ? to + 1 : to)
    }

    implicitWidth: Math.max(0, Math.min(1024, windowWidth - 50))
    implicitHeight: Math.min(content.implicitHeight + 50, windowHeight)

    LoomkitViewState {
        id: viewState
        builder: Component {
            ReorderTracksModel {
                playlistPath: root.playlistPath
            }
        }
    }

    Component.onCompleted: {
        if (root.reorder)
            root.reorder.load()
        root.takeFocus()
    }

    Keys.onEscapePressed: root.close()

    Item {
        id: focusNode
        objectName: "reorderTracksFocusNode"
        focus: true
    }

    Canvas {
        id: shadow
        readonly property int margin: 20
        x: -margin
        y: -margin
        width: root.width + 2 * margin
        height: root.height + 2 * margin
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const context = getContext("2d")
            context.reset()
            context.shadowColor = "#2F1D2429"
            context.shadowBlur = 10
            context.shadowOffsetX = 0
            context.shadowOffsetY = 3
            context.fillStyle = LoomkitTheme.primaryBackground
            context.beginPath()
            context.roundedRect(margin, margin, root.width, root.height, 8, 8)
            context.fill()
        }
    }

    Rectangle {
        objectName: "reorderTracksCard"
        anchors.fill: parent
        radius: 8
        color: LoomkitTheme.primaryBackground
    }

    // Takes presses that no control takes: the focus goes back to the node.
    MouseArea {
        anchors.fill: parent
        onPressed: root.takeFocus()
    }

    Flickable {
        id: scroller
        objectName: "reorderTracksScroller"
        x: 25
        y: 25
        width: root.width - 30
        height: root.height - 50
        contentWidth: width
        contentHeight: content.implicitHeight
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: interactive

        Column {
            id: content
            width: scroller.width
            spacing: 10

            // Header ----------------------------------------------------------
            Item {
                width: content.width - 20
                implicitHeight: root.reorder !== null && root.reorder.playlistLoaded
                                ? header.implicitHeight : 50
                height: implicitHeight

                CustomCircularProgressIndicator {
                    objectName: "reorderTracksHeaderSpinner"
                    visible: root.reorder === null || !root.reorder.playlistLoaded
                    width: 50
                    height: 50
                    anchors.centerIn: parent
                    color: LoomkitTheme.tertiary
                }

                Column {
                    id: header
                    width: parent.width
                    visible: root.reorder !== null && root.reorder.playlistLoaded

                    Item {
                        width: header.width
                        height: 40

                        Text {
                            objectName: "reorderTracksTitle"
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: "Reorder Tracks in "
                            font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {
                                fontSize: 16, fontWeight: 400}).font
                            color: LoomkitTheme.secondaryText
                        }

                        LoomkitIconButton {
                            objectName: "reorderTracksCloseButton"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            buttonSize: 40
                            borderRadius: 8
                            iconName: "close"
                            iconSize: 25
                            iconColor: LoomkitTheme.secondaryText
                            focusPolicy: Qt.NoFocus
                            pressAction: function () { root.close() }
                        }
                    }

                    LKUserText {
                        objectName: "reorderTracksPlaylistName"
                        width: header.width
                        bottomPadding: 25
                        horizontalAlignment: Text.AlignHCenter
                        // A long name takes two lines at most; a word too long
                        // for a line is broken anywhere.
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        text: root.reorder !== null ? root.reorder.playlistName : ""
                        font: LoomkitTheme.override(LoomkitTheme.headlineSmall, {
                            fontSize: 16, fontWeight: 600}).font
                        color: LoomkitTheme.secondaryText
                    }
                }
            }

            // Body ------------------------------------------------------------
            Column {
                id: body
                width: content.width - 20

                Text {
                    objectName: "reorderTracksReorderingText"
                    textFormat: Text.PlainText
                    width: body.width
                    text: "Reordering...."
                    opacity: root.reordering ? 1 : 0
                    font: LoomkitTheme.bodyMedium.font
                    color: LoomkitTheme.secondaryText
                }

                Item {
                    id: listArea
                    width: body.width
                    height: !tracksLoaded ? 50 : (list.count === 0 ? placeholder.implicitHeight
                                                                   : list.height)
                    opacity: root.reordering ? 0 : 1
                    enabled: !root.reordering

                    readonly property bool tracksLoaded: root.reorder !== null && root.reorder.tracksLoaded

                    CustomCircularProgressIndicator {
                        objectName: "reorderTracksListSpinner"
                        visible: !listArea.tracksLoaded
                        width: 50
                        height: 50
                        anchors.horizontalCenter: parent.horizontalCenter
                        color: LoomkitTheme.tertiary
                    }

                    ReorderTracksEmptyListPlaceholderWidget {
                        id: placeholder
                        width: listArea.width
                        visible: listArea.tracksLoaded && list.count === 0
                    }

                    ListView {
                        id: list
                        objectName: "reorderTrackList"
                        width: listArea.width
                        height: contentHeight
                        visible: listArea.tracksLoaded && count > 0
                        interactive: false
                        // Every row exists: the list is as tall as its rows.
                        cacheBuffer: 100000
                        model: DelegateModel {
                            id: rows
                            model: root.reorder !== null ? root.reorder.tracks : null
                            delegate: ReorderTracksListItem {
                                listView: list
                                rowsModel: rows
                                onDropped: function (from, to) { root.drop(from, to) }
                            }
                        }
                    }
                }
            }
        }
    }
}
