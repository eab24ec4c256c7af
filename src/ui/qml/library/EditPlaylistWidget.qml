import QtQuick
import Tunecrate

// The "Edit Playlist" dialog for the playlist at `playlistPath`: reads it once when
// shown (and once more right after), renames it ("Save" or Enter), deletes it
// softly after confirmation ("Delete"), or closes ("Cancel"). It closes with
// no result.
FocusScope {
    id: root
    objectName: "editPlaylistWidget"

    property LKDialog dialog: null
    // The document path of the edited playlist ("playlists/ID").
    property string playlistPath: ""
    property alias model: viewState.model

    implicitWidth: form.implicitWidth
    implicitHeight: form.implicitHeight

    LoomkitViewState {
        id: viewState
        builder: Component {
            EditPlaylistModel {
                documentPath: root.playlistPath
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
        title: "Edit Playlist"
        hint: "Playlist Name"
        namePrefix: "editPlaylist"
        onFinished: {
            if (root.dialog)
                root.dialog.done(undefined)
        }
    }
}
