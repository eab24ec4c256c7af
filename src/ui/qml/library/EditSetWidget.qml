import QtQuick
import Tunecrate

// The "Edit Set" dialog for the set at `setPath`: reads it once when
// shown (and once more right after), renames it ("Save" or Enter), deletes it
// softly after confirmation ("Delete"), or closes ("Cancel"). It closes with
// no result.
FocusScope {
    id: root
    objectName: "editSetWidget"

    property LKDialog dialog: null
    // The document path of the edited set ("sets/ID").
    property string setPath: ""
    property alias model: viewState.model

    implicitWidth: form.implicitWidth
    implicitHeight: form.implicitHeight

    LoomkitViewState {
        id: viewState
        builder: Component {
            EditSetModel {
                documentPath: root.setPath
            }
        }
    }

    // The document is read when the dialog is laid out: when it is shown and
    // on its extra rebuild after the first frame.
    Component.onCompleted: {
        const self = root
        if (viewState.model)
            viewState.model.load()
        Qt.callLater(function () {
            if (Loomkit.isAlive(self) && self.model)
                self.model.load()
        })
    }

    EditContainerForm {
        id: form
        anchors.fill: parent
        focus: true
        model: viewState.model
        title: "Edit Set"
        hint: "Set Name"
        namePrefix: "editSet"
        onFinished: {
            if (root.dialog)
                root.dialog.done(undefined)
        }
    }
}
