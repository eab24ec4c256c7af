import QtQuick
import Tunecrate

// The "New Set" dialog: creates a set with the typed name, owned by and
// shared only with the signed-in user, and closes with the new record
// ({path, id, name}); "Cancel" closes it with no result.
FocusScope {
    id: root
    objectName: "newSetWidget"

    property LKDialog dialog: null
    property alias model: viewState.model

    implicitWidth: form.implicitWidth
    implicitHeight: form.implicitHeight

    LoomkitViewState {
        id: viewState
        builder: Component {
            NewSetModel {}
        }
    }

    NewContainerForm {
        id: form
        anchors.fill: parent
        focus: true
        model: viewState.model
        title: "New Set"
        hint: "Set Name"
        namePrefix: "newSet"
        onFinished: function (result) {
            if (root.dialog)
                root.dialog.done(result)
        }
    }
}
