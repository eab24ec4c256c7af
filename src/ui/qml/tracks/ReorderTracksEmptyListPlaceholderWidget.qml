import QtQuick
import Tunecrate

// What the reorder dialog shows for a playlist without tracks.
Item {
    id: root
    objectName: "reorderTracksEmptyListPlaceholderWidget"

    property alias model: viewState.model

    implicitWidth: message.implicitWidth
    implicitHeight: message.implicitHeight

    LoomkitViewState {
        id: viewState
        builder: Component {
            ReorderTracksEmptyListPlaceholderModel {}
        }
    }

    Text {
        id: message
        objectName: "reorderTracksEmptyListText"
        textFormat: Text.PlainText
        width: root.width
        text: "This playlist doesn't have any tracks yet. Upload at least two audio files to enable reordering."
        wrapMode: Text.WordWrap
        font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontSize: 14, fontWeight: 400}).font
        color: LoomkitTheme.secondaryText
    }
}
