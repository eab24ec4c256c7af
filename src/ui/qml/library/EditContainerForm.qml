import QtQuick
import QtQuick.Layouts
import Tunecrate

// The body of the edit set and edit playlist dialogs: a 50 × 50 spinner in
// the tertiary colour until the document has been read, then the card with
// the title, the name field (pre-filled with the name read), "Save",
// "Delete" and "Cancel".
//
// "Save" runs model.save(true) (with the audit entry) and Enter in the field
// model.save(false) (without); a finished save emits finished(). "Delete"
// opens DeleteAlertWidget over the theme's barrier, not dismissible: on its
// "Delete" the document is deleted softly and finished() follows; on its
// "Cancel" this dialog stays as it is. "Cancel" emits finished(). Object
// names: namePrefix + "NameField", "SaveButton", "DeleteButton",
// "CancelButton", "Spinner".
FocusScope {
    id: form

    // An EditContainerModel.
    property var model: null
    property string title: ""
    property string hint: ""
    property string namePrefix: ""
    readonly property bool loaded: model !== null && model.loaded

    signal finished

    function save(byButton) {
        if (form.model === null)
            return undefined
        const self = form
        return form.model.save(byButton).then(function (saved) {
            if (saved)
                self.finished()
        })
    }

    function confirmDelete() {
        const self = form
        const confirm = function () {
            return self.model.softDelete().then(function () {
                self.finished()
            })
        }
        return LKDialogs.open(deleteAlert, {confirmAction: confirm},
                              {dismissible: false})
    }

    implicitWidth: loaded ? cardLoader.implicitWidth : 50
    implicitHeight: loaded ? cardLoader.implicitHeight : 50

    Component {
        id: deleteAlert
        DeleteAlertWidget {}
    }

    CustomCircularProgressIndicator {
        objectName: form.namePrefix + "Spinner"
        visible: !form.loaded
        width: 50
        height: 50
        anchors.centerIn: parent
        color: LoomkitTheme.tertiary
    }

    Loader {
        id: cardLoader
        anchors.fill: parent
        active: form.loaded
        focus: true
        sourceComponent: DialogCard {
            title: form.title

            DialogNameField {
                Layout.fillWidth: true
                fieldName: form.namePrefix + "NameField"
                hint: form.hint
                model: form.model
                focus: true
                onAccepted: form.save(false)
            }

            DialogButton {
                objectName: form.namePrefix + "SaveButton"
                text: "Save"
                fill: LoomkitTheme.tertiary
                labelColor: "white"
                outline: "transparent"
                pressAction: function () { return form.save(true) }
            }

            DialogButton {
                objectName: form.namePrefix + "DeleteButton"
                text: "Delete"
                fill: "transparent"
                labelColor: LoomkitTheme.error
                outline: LoomkitTheme.error
                pressAction: function () { return form.confirmDelete() }
            }

            DialogButton {
                objectName: form.namePrefix + "CancelButton"
                text: "Cancel"
                fill: "transparent"
                labelColor: "#8095A1AC"
                outline: "#8095A1AC"
                pressAction: function () { form.finished() }
            }
        }
    }
}
