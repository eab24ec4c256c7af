import QtQuick
import QtQuick.Controls
import Tunecrate

// The "Upload Tracks" dialog, opened by the main screen through LKDialogs.
// A card at most 1024 wide, 50 pixels from every window edge, that scrolls
// when taller than the window: the title with its close button (absent while
// uploading), the 800 × 200 drop area with its select button, the counter,
// "Clear Upload History" and one card per upload, latest first.
//
// Files come from the select button or are dropped anywhere on the dialog.
// Escape closes the dialog at any time; a click in the card gives the dialog
// the keyboard focus back so that Escape keeps working. Closing releases the
// model and its list; uploads still running finish and still become tracks.
//
// The card hangs from the top margin, centred across: cards added below make
// it grow downwards (then scroll), so the select button stays where the user
// clicked it, and the list has the most room. The dialog itself spans the
// window's height less the margins; only the card is drawn.
FocusScope {
    id: root
    objectName: "uploadTracksWidget"

    property LKDialog dialog: null
    // The main screen's model (the host of the dialog).
    property var tunecrate: null
    property alias model: viewState.model
    readonly property UploadTracksModel upload: viewState.model
    readonly property bool uploading: upload !== null && upload.isUploading
    readonly property real windowWidth: Window.window ? Window.window.width : 1200
    readonly property real windowHeight: Window.window ? Window.window.height : 800

    function close() {
        if (root.dialog)
            root.dialog.done(undefined)
    }

    // The card's natural height.
    readonly property real cardHeight: content.implicitHeight + 50

    implicitWidth: Math.max(0, Math.min(1024, windowWidth - 100))
    implicitHeight: Math.max(0, windowHeight - 100)
    focus: true


    Keys.onEscapePressed: function (event) {
        event.accepted = true
        root.close()
    }

    LoomkitViewState {
        id: viewState
        builder: Component {
            UploadTracksModel {}
        }
    }

    // A press that no control takes keeps Escape working.
    MouseArea {
        anchors.fill: parent
        onPressed: root.forceActiveFocus()
    }

    Item {
        id: card
        objectName: "uploadDialogFrame"
        width: root.width
        height: Math.min(root.cardHeight, root.height)

        Canvas {
            id: shadow
            readonly property int margin: 20
            x: -margin
            y: -margin
            width: card.width + 2 * margin
            height: card.height + 2 * margin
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
                context.roundedRect(margin, margin, card.width, card.height, 8, 8)
                context.fill()
            }
        }

        Rectangle {
            objectName: "uploadDialogCard"
            anchors.fill: parent
            radius: 8
            color: LoomkitTheme.primaryBackground
        }

        UploadDropTarget {
            id: dropTarget
            anchors.fill: parent
            upload: root.upload
        }

        Flickable {
            id: flick
            anchors.fill: parent
            anchors.margins: 25
            clip: true
            contentWidth: width
            contentHeight: content.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: LKScrollBar {}

            Column {
                id: content
                width: flick.width
                spacing: 10

                Item {
                    width: parent.width
                    height: 40

                    Text {
                        objectName: "uploadDialogTitle"
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: "Upload Tracks"
                        font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {
                            fontSize: 16, fontWeight: 600}).font
                        color: LoomkitTheme.secondaryText
                    }
                    LoomkitIconButton {
                        objectName: "uploadDialogCloseButton"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !root.uploading
                        buttonSize: 40
                        borderRadius: 8
                        borderWidth: 1
                        iconName: "close"
                        iconSize: 25
                        iconColor: LoomkitTheme.secondaryText
                        pressAction: function () { root.close() }
                    }
                }

                Column {
                    width: parent.width
                    spacing: 20

                    UploadDropZone {
                        id: dropZone
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 800
                        height: 200
                        uploading: root.uploading
                        hovering: dropTarget.hovering
                        onSelectRequested: root.upload.selectAndUpload()
                    }

                    Text {
                        objectName: "uploadCounter"
                        textFormat: Text.PlainText
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: root.upload !== null && root.upload.filesToUploadCount >= 1
                        text: root.upload ? root.upload.counterText : ""
                        font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {
                            fontSize: 12, fontWeight: 400}).font
                        color: root.upload && (root.upload.failedFilesCount > 0
                                               || root.upload.unplayableFilesCount > 0)
                               ? LoomkitTheme.error : LoomkitTheme.secondaryText
                    }

                    LKButtonWidget {
                        objectName: "clearUploadHistoryButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: root.upload !== null && root.upload.hasUploads
                        text: "Clear Upload History"
                        pressAction: root.uploading ? null : function () { root.upload.clearUploadHistory() }
                        leadingIcon: Component {
                            LKIcon {
                                name: "delete_sweep"
                                size: 20
                                color: LoomkitTheme.primaryText
                            }
                        }
                        options: LKButtonOptions {
                            width: 200
                            height: 50
                            color: LoomkitTheme.tertiary
                            borderRadius: 8
                            iconPaddingStart: 25
                            iconPaddingEnd: 8
                            textStyle: LoomkitTheme.override(LoomkitTheme.titleSmall, {
                                color: "white", fontSize: 12, fontWeight: 600})
                        }
                    }

                    UploadedFilesListEmptyPlaceholderWidget {
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: root.upload === null || !root.upload.hasUploads
                    }

                    Column {
                        objectName: "uploadCards"
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 10
                        visible: root.upload !== null && root.upload.hasUploads

                        Repeater {
                            model: root.upload ? root.upload.cards : null
                            delegate: UploadCard {
                                markerOffers: root.upload ? root.upload.markerOffers : null
                                onDuplicatesAnswered: (question, uploadAnyway) =>
                                    root.upload.answerDuplicates(question, uploadAnyway)
                            }
                        }
                    }
                }
            }
        }
    }
}
