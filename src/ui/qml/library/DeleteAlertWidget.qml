import QtQuick
import QtQuick.Layouts
import Tunecrate

// The confirmation every delete goes through: "Are you sure?".
//
// "Delete" closes the alert with true and then runs `confirmAction` (a
// function returning a promise, or nothing) and waits for it, so the action
// runs once the alert is leaving and any dialog it closes is the one below.
// "Cancel" closes the alert with false. Callers open it not dismissible:
//
//     LKDialogs.open(alertComponent, {confirmAction: function () { return ... }},
//                    {dismissible: false})
FocusScope {
    id: root
    objectName: "deleteAlertWidget"

    property LKDialog dialog: null
    property var confirmAction: null

    function close(result) {
        if (root.dialog)
            root.dialog.done(result)
    }

    function confirm() {
        const action = root.confirmAction
        root.close(true)
        return Promise.resolve(typeof action === "function" ? action() : undefined)
    }

    implicitWidth: card.implicitWidth
    implicitHeight: card.implicitHeight

    DialogCard {
        id: card
        anchors.fill: parent
        color: LoomkitTheme.alternate
        shadow: false

        LKIcon {
            objectName: "deleteAlertIcon"
            Layout.alignment: Qt.AlignHCenter
            // The bundled icon font has no rounded set: its warning sign.
            name: "warning"
            size: 40
            color: LoomkitTheme.secondaryText
        }

        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: "Are you sure?"
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {
                fontFamily: "Manrope", fontSize: 16, fontWeight: 600}).font
            color: LoomkitTheme.secondaryText
        }

        DialogButton {
            objectName: "deleteAlertDeleteButton"
            text: "Delete"
            fill: LoomkitTheme.error
            labelColor: "white"
            outline: "transparent"
            pressAction: function () { return root.confirm() }
        }

        DialogButton {
            objectName: "deleteAlertCancelButton"
            text: "Cancel"
            fill: "transparent"
            labelColor: "#8095A1AC"
            outline: "#8095A1AC"
            pressAction: function () { root.close(false) }
        }
    }
}
