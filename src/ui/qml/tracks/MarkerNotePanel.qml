import QtQuick
import QtQuick.Controls
import Tunecrate

// The selected marker's note: the field (saved by the row's model 500 ms
// after the last keystroke), the marker's time over the track's length (as
// the player writes times), who edited it last and when, and the delete
// button. It follows the marker document live; until the first snapshot it
// shows a spinner.
Rectangle {
    id: root

    property TrackOnPlaylistModel model: null
    property string markerPath: ""
    // The track's length as its player shows it, in milliseconds.
    property real trackDurationMs: 0
    // The text the field starts with (the panel opening, or the row coming
    // back into view), shown without taking the keyboard.
    property string initialNote: ""
    // Escape was pressed in the note field.
    signal keyboardReleased()

    readonly property alias noteField: noteField

    // Puts `text` into the field without saving it, focuses the field and
    // moves the cursor to the end after the next frame.
    function showNote(text) {
        setNote(text)
        focusNote()
        Qt.callLater(function () { noteField.cursorPosition = noteField.length })
    }
    // Puts `text` into the field without saving it.
    function setNote(text) {
        settingText = true
        noteField.text = text
        settingText = false
    }
    function focusNote() {
        noteField.forceActiveFocus()
    }
    function askDelete() {
        return LKDialogs.open(deleteAlert, {}, {dismissible: true})
            .then(function (answer) {
                if (root.model)
                    root.model.answerDelete(answer === undefined ? null : answer)
            })
    }

    property bool settingText: false

    objectName: "markerNotePanel"
    implicitHeight: marker.loaded ? content.implicitHeight + 40 : 90
    radius: 8
    color: LoomkitTheme.secondaryBackground
    border.width: 2
    border.color: LoomkitTheme.primaryBackground

    Component.onCompleted: setNote(initialNote)

    Component {
        id: deleteAlert
        DeleteAlertWidget {}
    }

    LiveDocument {
        id: marker
        path: root.markerPath
    }
    readonly property string updatedByPath: Loomkit.textField(marker.fields, "updated_by")
    onUpdatedByPathChanged: {
        if (root.model && marker.loaded)
            root.model.readEditor(root.updatedByPath)
    }
    Connections {
        target: marker
        function onLoadedChanged() {
            if (marker.loaded && root.model)
                root.model.readEditor(root.updatedByPath)
        }
    }

    CustomCircularProgressIndicator {
        objectName: "markerNoteSpinner"
        visible: !marker.loaded
        anchors.centerIn: parent
        width: 50
        height: 50
        color: LoomkitTheme.tertiary
    }

    Column {
        id: content
        visible: marker.loaded
        x: 20
        y: 20
        width: parent.width - 40
        spacing: 20

        Item {
            width: parent.width
            height: Math.max(noteField.implicitHeight, timeLabel.implicitHeight)

            TextArea {
                id: noteField
                objectName: "markerNoteField"
                textFormat: TextEdit.PlainText
                anchors.left: parent.left
                anchors.right: timeLabel.left
                anchors.rightMargin: 10
                padding: 0
                wrapMode: TextEdit.Wrap
                placeholderText: "Write something..."
                placeholderTextColor: LoomkitTheme.secondaryText
                font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontSize: 12}).font
                color: LoomkitTheme.primaryText
                background: Item {}
                onTextChanged: {
                    if (!root.settingText && root.model)
                        root.model.noteEdited(text)
                }
                // Escape hands the keyboard back to the main screen.
                Keys.onEscapePressed: function (event) {
                    event.accepted = true
                    root.keyboardReleased()
                }
            }

            Text {
                id: timeLabel
                objectName: "markerTimeLabel"
                textFormat: Text.PlainText
                anchors.right: parent.right
                anchors.top: parent.top
                // The marker's time as the player shows that position after a
                // jump there (the time chosen, not the whole seconds stored
                // beside it), over the track's length.
                readonly property real markerSeconds: {
                    const chosen = marker.fields["timeline_location_in_seconds_as_double"]
                    const whole = marker.fields["timeline_location_in_seconds"]
                    return Number(chosen !== undefined && chosen !== null ? chosen : (whole || 0))
                }
                text: AudioPlayback.timeText(markerSeconds * 1000) + "/"
                      + AudioPlayback.timeText(root.trackDurationMs)
                font: LoomkitTheme.override(LoomkitTheme.labelMedium, {fontSize: 12}).font
                color: LoomkitTheme.secondaryText
            }
        }

        Item {
            width: parent.width
            height: 20

            CustomCircularProgressIndicator {
                visible: root.model && !root.model.editorLoaded
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                color: LoomkitTheme.tertiary
            }
            Text {
                objectName: "markerLastEdit"
                textFormat: Text.PlainText
                visible: root.model && root.model.editorLoaded
                anchors.left: parent.left
                anchors.right: deleteButton.left
                anchors.verticalCenter: parent.verticalCenter
                elide: Text.ElideRight
                text: root.model ? root.model.lastEditText(marker.fields["updated_at"], root.model.editorName) : ""
                font.family: LoomkitTheme.bodyMedium.font.family
                font.pixelSize: 12
                font.italic: true
                color: "#4095A1AC"
            }
            LoomkitIconButton {
                id: deleteButton
                objectName: "markerDeleteButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                buttonSize: 24
                iconName: "delete"
                iconSize: 20
                iconColor: "#8295A1AC"
                pressAction: function () { return root.askDelete() }
            }
        }
    }
}
