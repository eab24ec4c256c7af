import QtQuick
import QtQuick.Controls
import Tunecrate

// The inline uploader, laid out full width inside a page: a box with a
// 2-pixel `alternate` border and corner radius 8 whose content scrolls when
// taller than its space. The 256-pixel drop area with its 75-pixel select
// button (a turning replay icon while a batch runs), the cards of the
// uploads latest first, and "Clear Upload History Logs". Files may also be
// dropped anywhere on it. When the picker gives nothing, a snack bar says
// "Audio Files not selected".
FocusScope {
    id: root
    objectName: "uploadTracksInlineWidget"

    property alias model: viewState.model
    readonly property UploadTracksInlineModel upload: viewState.model
    readonly property bool uploading: upload !== null && upload.isUploading
    readonly property real cardWidth: 260
    // The wrap's columns and the gap that spreads the free space evenly.
    readonly property int columns: Math.max(1, Math.floor((flick.width - 12) / (cardWidth + 12)))
    readonly property real gap: Math.max(12, (flick.width - columns * cardWidth) / (columns + 1))

    implicitHeight: content.implicitHeight + 4

    LoomkitViewState {
        id: viewState
        builder: Component {
            UploadTracksInlineModel {}
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: "transparent"
        border.width: 2
        border.color: LoomkitTheme.alternate
    }

    UploadDropTarget {
        id: dropTarget
        anchors.fill: parent
        upload: root.upload
    }

    Flickable {
        id: flick
        anchors.fill: parent
        anchors.margins: 2
        clip: true
        contentWidth: width
        contentHeight: content.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: LKScrollBar {}

        Column {
            id: content
            width: flick.width

            Rectangle {
                objectName: "uploadInlineDropZone"
                width: parent.width
                height: 256
                color: dropTarget.hovering ? Qt.rgba(LoomkitTheme.alternate.r, LoomkitTheme.alternate.g,
                                                     LoomkitTheme.alternate.b, 0.35) : "transparent"
                Behavior on color {
                    ColorAnimation {
                        duration: 500
                        easing.type: Easing.InOutQuad
                    }
                }

                Text {
                    objectName: "uploadInlineHint"
                    textFormat: Text.PlainText
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: root.uploading ? 80 : 60
                    text: root.uploading ? "Uploading...." : "Select or Drag & Drop audio files."
                    horizontalAlignment: Text.AlignHCenter
                    font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontSize: 24, fontWeight: 400}).font
                    color: "#4095A1AC"
                }

                Item {
                    width: parent.width
                    height: 256
                    SuperDragAndDrop {
                        anchors.centerIn: parent
                        width: 256
                        height: 256
                    }
                }

                AbstractButton {
                    objectName: "selectFilesInlineButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 35
                    width: 75
                    height: 75
                    focusPolicy: Qt.StrongFocus
                    hoverEnabled: false
                    onClicked: root.upload.selectAndUpload()

                    background: Rectangle {
                        radius: width / 2
                        color: "transparent"
                        border.width: 2
                        border.color: "#4095A1AC"
                    }
                    contentItem: Item {
                        LKIcon {
                            id: replay
                            objectName: "uploadInlineReplayIcon"
                            anchors.centerIn: parent
                            name: "replay"
                            size: 50
                            color: "#4095A1AC"

                            // iconOnActionTriggerAnimation: 0 to -1 turn in
                            // 700 ms, linear, repeating while a batch runs.
                            RotationAnimator {
                                id: turning
                                objectName: "iconOnActionTriggerAnimation"
                                target: replay
                                from: 0
                                to: -360
                                duration: 700
                                easing.type: Easing.Linear
                                loops: Animation.Infinite
                                running: root.uploading
                                onRunningChanged: if (!running) replay.rotation = 0
                            }
                        }
                        Rectangle {
                            objectName: "uploadInlineIdleCover"
                            anchors.centerIn: parent
                            visible: !root.uploading
                            width: 71
                            height: 71
                            radius: width / 2
                            color: LoomkitTheme.primaryBackground
                            LKIcon {
                                anchors.centerIn: parent
                                name: "upload"
                                size: 50
                                color: "#4095A1AC"
                            }
                        }
                    }
                }
            }

            Item {
                width: parent.width
                height: 12
            }

            Grid {
                objectName: "uploadInlineCards"
                visible: root.upload !== null && root.upload.hasUploads
                columns: root.columns
                leftPadding: root.gap
                columnSpacing: root.gap
                rowSpacing: 0

                Repeater {
                    model: root.upload ? root.upload.cards : null
                    delegate: Item {
                        id: slot
                        required property string fileName
                        required property real progress
                        required property bool finished
                        required property bool failed
                        required property string errorText
                        required property string cannotPlayText
                        required property string sizeText
                        required property bool faded
                        required property string duplicateText
                        required property int duplicateQuestion
                        required property bool asksDuplicates
                        required property int duplicateCount
                        required property bool skipped
                        width: root.cardWidth
                        height: inlineCard.implicitHeight + 12

                        UploadInlineCard {
                            id: inlineCard
                            y: 12
                            width: parent.width
                            fileName: slot.fileName
                            progress: slot.progress
                            finished: slot.finished
                            failed: slot.failed
                            errorText: slot.errorText
                            cannotPlayText: slot.cannotPlayText
                            sizeText: slot.sizeText
                            faded: slot.faded
                            duplicateText: slot.duplicateText
                            duplicateQuestion: slot.duplicateQuestion
                            asksDuplicates: slot.asksDuplicates
                            duplicateCount: slot.duplicateCount
                            skipped: slot.skipped
                            onDuplicatesAnswered: (question, uploadAnyway) =>
                                root.upload.answerDuplicates(question, uploadAnyway)
                        }
                    }
                }
            }

            Item {
                width: parent.width
                height: clear.visible ? clear.height + 24 : 0

                LKButtonWidget {
                    id: clear
                    objectName: "clearUploadHistoryLogsButton"
                    x: 12
                    y: 12
                    width: parent.width - 24
                    visible: root.upload !== null && root.upload.hasUploads
                    text: "Clear Upload History Logs"
                    pressAction: root.uploading ? null : function () { root.upload.clearUploadHistory() }
                    leadingIcon: Component {
                        LKIcon {
                            name: "delete_sweep"
                            size: 25
                            color: LoomkitTheme.primaryText
                        }
                    }
                    options: LKButtonOptions {
                        height: 50
                        color: LoomkitTheme.tertiary
                        borderRadius: 8
                        iconPaddingStart: 24
                        iconPaddingEnd: 8
                        textStyle: LoomkitTheme.override(LoomkitTheme.titleSmall, {
                            color: LoomkitTheme.primaryText, fontWeight: 600})
                    }
                }
            }
        }
    }
}
