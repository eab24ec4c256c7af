import QtQuick
import Tunecrate

// The "New Playlist" dialog: creates a playlist with the typed name in the set
// at `setPath`, selects it, and closes with the new record ({path, id,
// name}); "Cancel" closes it with no result.
FocusScope {
    id: root
    objectName: "newPlaylistWidget"

    property LKDialog dialog: null
    // The document path of the set that receives the playlist ("sets/ID").
    property string setPath: ""
    property alias model: viewState.model

    implicitWidth: form.implicitWidth
    implicitHeight: form.implicitHeight

    LoomkitViewState {
        id: viewState
        builder: Component {
            NewPlaylistModel {
                setPath: root.setPath
            }
        }
    }

    NewContainerForm {
        id: form
        anchors.fill: parent
        focus: true
        model: viewState.model
        title: "New Playlist"
        hint: "Playlist Name"
        namePrefix: "newPlaylist"
        onFinished: function (result) {
            if (root.dialog)
                root.dialog.done(result)
        }
    }
}
