import QtQuick
import Tunecrate

// Stands in for an empty list: a box of width 0 and height 0 that shows
// nothing and has no actions.
Item {
    id: root
    objectName: "emptyPlaceholderWithoutAnythingWidget"

    property alias model: viewState.model

    width: 0
    height: 0
    implicitWidth: 0
    implicitHeight: 0

    LoomkitViewState {
        id: viewState
        builder: Component {
            EmptyPlaceholderWithoutAnythingModel {}
        }
    }
}
