import QtQuick
import QtQuick.Layouts
import Tunecrate

// Asked when "Log Out" is chosen while changes of this machine have not
// reached the document database: "2 changes are not saved yet". "Log Out
// Anyway" discards them and logs out; "Cancel" stays. Once the last change is
// saved while this is open, it closes and logs out by itself.
FocusScope {
    id: root
    objectName: "unsavedChangesAlert"

    property LKDialog dialog: null
    property TunecrateModel tunecrate: null

    function close(result) {
        if (root.dialog)
            root.dialog.done(result)
    }

    implicitWidth: card.implicitWidth
    implicitHeight: card.implicitHeight

    Connections {
        target: root.tunecrate
        function onUnsavedChangesChanged() {
            if (root.tunecrate.unsavedChanges === 0) {
                root.close(true)
                root.tunecrate.logOut()
            }
        }
    }

    DialogCard {
        id: card
        anchors.fill: parent
        color: LoomkitTheme.alternate
        shadow: false

        LKIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "cloud_off"
            size: 40
            color: LoomkitTheme.secondaryText
        }

        Text {
            objectName: "unsavedChangesText"
            Layout.fillWidth: true
            text: root.tunecrate ? root.tunecrate.unsavedChangesText : ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {
                fontFamily: "Manrope", fontSize: 16, fontWeight: 600}).font
            color: LoomkitTheme.secondaryText
        }

        Text {
            Layout.fillWidth: true
            Layout.maximumWidth: 320
            text: "They are kept on this computer and sent once the connection is back. Logging out now discards them."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {
                fontFamily: "Manrope", fontSize: 13}).font
            color: "#8095A1AC"
        }

        DialogButton {
            objectName: "unsavedChangesLogOutButton"
            text: "Log Out Anyway"
            fill: LoomkitTheme.error
            labelColor: "white"
            outline: "transparent"
            pressAction: function () {
                const tunecrate = root.tunecrate
                root.close(true)
                tunecrate.logOut(true)
            }
        }

        DialogButton {
            objectName: "unsavedChangesCancelButton"
            text: "Cancel"
            fill: "transparent"
            labelColor: "#8095A1AC"
            outline: "#8095A1AC"
            pressAction: function () { root.close(false) }
        }
    }
}
