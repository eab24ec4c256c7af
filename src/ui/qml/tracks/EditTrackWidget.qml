import QtQuick
import QtQuick.Layouts
import Tunecrate

// The "Edit Track" dialog for the track at `trackPath`: reads it once when
// shown (and once more right after; only the first read fills the field),
// renames it ("Save" or Enter), deletes it softly after confirmation
// ("Delete"), or closes ("Cancel"). It closes with no result. Opened as
//
//     LKDialogs.open(Qt.createComponent(<this file>), {trackPath: "tracks/ID"},
//                    {dismissible: true})
//
// Object names: "editTrackNameField", "editTrackSaveButton",
// "editTrackDeleteButton", "editTrackCancelButton", "editTrackSpinner".
FocusScope {
    id: root
    objectName: "editTrackWidget"

    property LKDialog dialog: null
    // The document path of the edited track ("tracks/ID").
    required property string trackPath
    property alias model: viewState.model
    readonly property bool loaded: model !== null && model.loaded

    function close() {
        if (root.dialog)
            root.dialog.done(undefined)
    }

    function save() {
        if (root.model === null)
            return undefined
        const self = root
        return root.model.save().then(function (saved) {
            if (saved)
                self.close()
        })
    }

    function confirmDelete() {
        const self = root
        const confirm = function () {
            return self.model.softDelete().then(function () {
                self.close()
            })
        }
        return LKDialogs.open(deleteAlert, {confirmAction: confirm},
                              {dismissible: false})
    }

    implicitWidth: loaded ? cardLoader.implicitWidth : 50
    implicitHeight: loaded ? cardLoader.implicitHeight : 50

    LoomkitViewState {
        id: viewState
        builder: Component {
            EditTrackModel {
                trackPath: root.trackPath
            }
        }
    }

    // The track is read when the dialog is laid out: when it is shown and on
    // its extra rebuild after the first frame.
    Component.onCompleted: {
        const self = root
        if (viewState.model)
            viewState.model.load()
        Qt.callLater(function () {
            if (Loomkit.isAlive(self) && self.model)
                self.model.load()
        })
    }

    Component {
        id: deleteAlert
        DeleteAlertWidget {}
    }

    CustomCircularProgressIndicator {
        objectName: "editTrackSpinner"
        visible: !root.loaded
        width: 50
        height: 50
        anchors.centerIn: parent
        color: LoomkitTheme.tertiary
    }

    Loader {
        id: cardLoader
        anchors.fill: parent
        active: root.loaded
        focus: true
        sourceComponent: DialogCard {
            shadow: false

            Text {
                objectName: "editTrackTitle"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                Layout.bottomMargin: 15
                text: "Edit Track"
                wrapMode: Text.WordWrap
                font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {
                    fontFamily: "Manrope", fontSize: 16, fontWeight: 600}).font
                color: LoomkitTheme.secondaryText
            }

            DialogNameField {
                Layout.fillWidth: true
                Layout.bottomMargin: 10
                fieldName: "editTrackNameField"
                hint: "Track Name"
                model: root.model
                focus: true
                onAccepted: root.save()
            }

            DialogButton {
                objectName: "editTrackSaveButton"
                text: "Save"
                fill: LoomkitTheme.tertiary
                labelColor: "white"
                outline: "transparent"
                spaced: true
                pressAction: function () { return root.save() }
            }

            // The track's markers out and in (MarkerExportMenu).
            EditTrackMarkerButtons {
                Layout.fillWidth: true
                Layout.bottomMargin: 4
                trackPath: root.trackPath
            }

            DialogButton {
                objectName: "editTrackDeleteButton"
                text: "Delete"
                fill: "transparent"
                labelColor: LoomkitTheme.error
                outline: LoomkitTheme.error
                pressAction: function () { return root.confirmDelete() }
            }

            DialogButton {
                objectName: "editTrackCancelButton"
                text: "Cancel"
                fill: "transparent"
                labelColor: "#8095A1AC"
                outline: "#8095A1AC"
                pressAction: function () { root.close() }
            }
        }
    }
}
