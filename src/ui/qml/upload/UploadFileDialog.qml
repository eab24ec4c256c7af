import QtQuick
import QtQuick.Controls
import Tunecrate

// The app's own file dialog for choosing audio files, used where the desktop
// offers no dialog of its own (SystemFilePicker makes it over the window the
// user works in). One folder at a time (FileChooserModel): its folders, then
// its audio files; several files are chosen with Ctrl, Shift and Ctrl+A as
// in a file manager, a folder is entered with a double-click or Enter, the
// arrow button (or Backspace) goes up. "Open" answers the chosen files
// (`chosen(paths)`), "Cancel", Escape or a press outside answer nothing
// (`cancelled()`); either way the dialog closes.
//
// Object names: "uploadFileDialog", "fileChooserTitle", "fileChooserUpButton",
// "fileChooserFolder", "fileChooserList", "fileChooserRow" (each row, with
// its `fileName`, shown by "fileChooserRowName"), "fileChooserEmpty", "fileChooserHint",
// "fileChooserCancelButton", "fileChooserOpenButton".
Popup {
    id: root
    objectName: "uploadFileDialog"

    property alias folder: chooser.folder
    property alias extensions: chooser.extensions
    readonly property FileChooserModel chooser: chooser
    property bool answered: false

    signal chosen(var paths)
    signal cancelled()

    function answer() {
        if (root.answered || chooser.chosenCount === 0)
            return
        root.answered = true
        root.chosen(chooser.chosenFiles)
        root.close()
    }

    anchors.centerIn: parent
    width: Math.min(720, parent ? parent.width - 80 : 720)
    height: Math.min(560, parent ? parent.height - 80 : 560)
    modal: true
    focus: true
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    onOpened: list.forceActiveFocus()
    onClosed: {
        if (!root.answered) {
            root.answered = true
            root.cancelled()
        }
    }

    Overlay.modal: Rectangle {
        color: LoomkitTheme.barrierColorDefault
    }

    background: Rectangle {
        radius: 8
        color: LoomkitTheme.primaryBackground
        border.width: 1
        border.color: LoomkitTheme.alternate
    }

    FileChooserModel {
        id: chooser
    }

    contentItem: Item {
        Text {
            id: title
            objectName: "fileChooserTitle"
            textFormat: Text.PlainText
            width: parent.width
            text: "Select audio files"
            horizontalAlignment: Text.AlignHCenter
            font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontSize: 16, fontWeight: 600}).font
            color: LoomkitTheme.secondaryText
        }

        Item {
            id: folderBar
            anchors.top: title.bottom
            anchors.topMargin: 12
            width: parent.width
            height: 40

            LoomkitIconButton {
                id: up
                objectName: "fileChooserUpButton"
                anchors.verticalCenter: parent.verticalCenter
                enabled: chooser.canGoUp
                opacity: enabled ? 1 : 0.4
                buttonSize: 40
                borderRadius: 8
                borderWidth: 1
                borderColor: LoomkitTheme.alternate
                iconName: "arrow_upward"
                iconSize: 22
                iconColor: LoomkitTheme.secondaryText
                pressAction: function () { chooser.goUp() }
            }
            Text {
                objectName: "fileChooserFolder"
                anchors.left: up.right
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: chooser.folder
                textFormat: Text.PlainText
                elide: Text.ElideLeft
                font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontSize: 13, fontWeight: 500}).font
                color: LoomkitTheme.primaryText
            }
        }

        Rectangle {
            id: frame
            anchors.top: folderBar.bottom
            anchors.topMargin: 12
            anchors.bottom: footer.top
            anchors.bottomMargin: 12
            width: parent.width
            radius: 8
            color: LoomkitTheme.secondaryBackground
            border.width: 1
            border.color: LoomkitTheme.alternate

            ListView {
                id: list
                objectName: "fileChooserList"
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                focus: true
                model: chooser
                currentIndex: chooser.currentIndex
                boundsBehavior: Flickable.StopAtBounds
                highlightFollowsCurrentItem: false
                ScrollBar.vertical: LKScrollBar {}

                Keys.onPressed: function (event) {
                    const ctrl = (event.modifiers & Qt.ControlModifier) !== 0
                    if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                        chooser.move(event.key === Qt.Key_Up ? -1 : 1, event.modifiers)
                        list.positionViewAtIndex(chooser.currentIndex, ListView.Contain)
                    } else if (event.key === Qt.Key_A && ctrl) {
                        chooser.chooseAll()
                    } else if (event.key === Qt.Key_Space && ctrl) {
                        chooser.toggleCurrent()
                    } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                        if (chooser.currentIndex >= 0 && chooser.activate(chooser.currentIndex))
                            root.answer()
                        else if (chooser.currentIndex < 0)
                            root.answer()
                    } else if (event.key === Qt.Key_Backspace
                               || (event.key === Qt.Key_Up && (event.modifiers & Qt.AltModifier))) {
                        chooser.goUp()
                    } else {
                        return
                    }
                    event.accepted = true
                }

                delegate: Rectangle {
                    id: row
                    objectName: "fileChooserRow"

                    required property int index
                    required property string name
                    required property bool isFolder
                    required property bool chosen
                    required property string sizeText
                    readonly property string fileName: name
                    readonly property bool current: index === chooser.currentIndex

                    width: ListView.view.width
                    height: 36
                    color: chosen ? Qt.rgba(LoomkitTheme.tertiary.r, LoomkitTheme.tertiary.g,
                                            LoomkitTheme.tertiary.b, 0.28)
                                  : "transparent"

                    Rectangle {
                        anchors.fill: parent
                        visible: row.current && list.activeFocus
                        color: "transparent"
                        border.width: 1
                        border.color: LoomkitTheme.tertiary
                    }
                    LKIcon {
                        id: icon
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        name: row.isFolder ? "folder" : "music_note"
                        size: 20
                        color: row.isFolder ? LoomkitTheme.primary : LoomkitTheme.secondaryText
                    }
                    LKUserText {
                        objectName: "fileChooserRowName"
                        anchors.left: icon.right
                        anchors.leftMargin: 10
                        anchors.right: size.left
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.name
                        elide: Text.ElideMiddle
                        font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontSize: 13, fontWeight: 400}).font
                        color: LoomkitTheme.primaryText
                    }
                    Text {
                        id: size
                        textFormat: Text.PlainText
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.sizeText
                        font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontSize: 12, fontWeight: 400}).font
                        color: LoomkitTheme.secondaryText
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: function (mouse) {
                            list.forceActiveFocus()
                            chooser.click(row.index, mouse.modifiers)
                        }
                        onDoubleClicked: function (mouse) {
                            if (chooser.activate(row.index))
                                root.answer()
                        }
                    }
                }
            }

            Text {
                objectName: "fileChooserEmpty"
                textFormat: Text.PlainText
                anchors.centerIn: parent
                visible: list.count === 0
                text: "No folders or audio files here"
                font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontSize: 13, fontWeight: 400}).font
                color: LoomkitTheme.secondaryText
            }
        }

        Item {
            id: footer
            anchors.bottom: parent.bottom
            width: parent.width
            height: 44

            Text {
                objectName: "fileChooserHint"
                textFormat: Text.PlainText
                anchors.left: parent.left
                anchors.right: buttons.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: chooser.chosenCount === 0
                      ? "Ctrl or Shift + click to choose several, Ctrl+A for all"
                      : (chooser.chosenCount === 1 ? "1 file chosen"
                                                   : chooser.chosenCount + " files chosen")
                elide: Text.ElideRight
                font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontSize: 12, fontWeight: 400}).font
                color: LoomkitTheme.secondaryText
            }
            Row {
                id: buttons
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10

                LKButtonWidget {
                    objectName: "fileChooserCancelButton"
                    text: "Cancel"
                    pressAction: function () { root.close() }
                    options: LKButtonOptions {
                        width: 110
                        height: 40
                        color: "transparent"
                        borderRadius: 8
                        borderColor: LoomkitTheme.alternate
                        borderWidth: 1
                        textStyle: LoomkitTheme.override(LoomkitTheme.titleSmall, {
                            color: LoomkitTheme.primaryText, fontSize: 13, fontWeight: 600})
                    }
                }
                LKButtonWidget {
                    objectName: "fileChooserOpenButton"
                    text: "Open"
                    pressAction: chooser.chosenCount > 0 ? function () { root.answer() } : null
                    options: LKButtonOptions {
                        width: 110
                        height: 40
                        color: LoomkitTheme.tertiary
                        disabledColor: LoomkitTheme.alternate
                        disabledTextColor: LoomkitTheme.secondaryText
                        borderRadius: 8
                        textStyle: LoomkitTheme.override(LoomkitTheme.titleSmall, {
                            color: "white", fontSize: 13, fontWeight: 600})
                    }
                }
            }
        }
    }
}
