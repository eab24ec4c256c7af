import QtQuick
import Tunecrate

// Takes files dragged from the file manager for an upload view: a drag that
// carries local files is accepted, and its drop feeds the view's batch
// (UploadViewModel.dropUrls: audio files and the audio files directly inside
// dropped folders upload; other files are named in a snack bar).
DropArea {
    id: target

    property UploadViewModel upload: null
    readonly property bool hovering: containsDrag

    onEntered: function (drag) {
        drag.accepted = target.upload !== null && drag.hasUrls && target.upload.canTake(drag.urls)
        if (drag.accepted)
            drag.acceptProposedAction()
    }
    onDropped: function (drop) {
        if (!target.upload || !drop.hasUrls)
            return
        target.upload.dropUrls(drop.urls)
        drop.acceptProposedAction()
    }
}
