import QtQuick
import Tunecrate

// The page of the earlier main screen that hosted the inline uploader
// (route "TunecrateSnapshot20240725"): the uploader, full width, for the
// selected playlist.
Rectangle {
    id: page
    objectName: "uploadTracksInlinePage"
    color: LoomkitTheme.primaryBackground

    UploadTracksInlineWidget {
        id: uploader
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 25
        height: Math.min(implicitHeight, page.height - 50)
        focus: true
    }
}
