import QtQuick
import QtQuick.Layouts
import Tunecrate

// The body of the new set and new playlist dialogs: the card with the title,
// the name field, "Create" and "Cancel".
//
// "Create" and Enter in the field both run model.create (the button with the
// audit entry, Enter without); the model runs one creation at a time, so a
// second press or Enter while one runs does nothing. A finished creation
// emits finished(record); "Cancel" emits finished(undefined). Object names:
// namePrefix + "NameField", "CreateButton", "CancelButton".
FocusScope {
    id: form

    // A NewContainerModel.
    property var model: null
    property string title: ""
    property string hint: ""
    property string namePrefix: ""

    signal finished(var result)

    function create(byButton) {
        if (form.model === null)
            return undefined
        const self = form
        return form.model.create(byButton).then(function (record) {
            if (record)
                self.finished(record)
        })
    }

    implicitWidth: card.implicitWidth
    implicitHeight: card.implicitHeight

    DialogCard {
        id: card
        anchors.fill: parent
        title: form.title

        DialogNameField {
            Layout.fillWidth: true
            fieldName: form.namePrefix + "NameField"
            hint: form.hint
            model: form.model
            focus: true
            onAccepted: form.create(false)
        }

        DialogButton {
            objectName: form.namePrefix + "CreateButton"
            text: "Create"
            spaced: true
            fill: LoomkitTheme.tertiary
            labelColor: "white"
            outline: "transparent"
            pressAction: function () { return form.create(true) }
        }

        DialogButton {
            objectName: form.namePrefix + "CancelButton"
            text: "Cancel"
            spaced: true
            fill: "transparent"
            labelColor: "#8095A1AC"
            outline: "#8095A1AC"
            pressAction: function () { form.finished(undefined) }
        }
    }
}
