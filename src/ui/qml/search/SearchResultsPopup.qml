import QtQuick
import QtQuick.Controls
import Tunecrate

// The search popup as the main screen opens it: modal over a clear barrier,
// its top-left corner at `anchorItem`'s bottom-left corner, 250 wide, fading
// in over 200 ms. A press outside it (or Escape) closes it; so does an opened
// hit. It destroys itself once closed.
Popup {
    id: popup
    objectName: "searchResultsPopup"

    required property Item anchorItem
    property alias searchTerm: content.searchTerm
    property alias setSelectedAction: content.setSelectedAction
    property alias playlistSelectedAction: content.playlistSelectedAction
    property alias trackSelectedAction: content.trackSelectedAction
    property alias noteSelectedAction: content.noteSelectedAction
    readonly property alias results: content

    parent: Overlay.overlay
    x: anchorItem ? anchorItem.mapToItem(parent, 0, anchorItem.height).x : 0
    y: anchorItem ? anchorItem.mapToItem(parent, 0, anchorItem.height).y : 0
    width: 250
    padding: 0
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0
    modal: true
    dim: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: null
    Overlay.modal: Item {}

    enter: Transition {
        NumberAnimation {
            property: "opacity"
            from: 0
            to: 1
            duration: 200
        }
    }

    contentItem: SearchResultsWidget {
        id: content
        focus: true
        onCloseRequested: popup.close()
    }

    onClosed: popup.destroy()
}
