import QtQuick
import Tunecrate

// The dialog's text for an empty upload list, with 15 pixels of space below.
Item {
    objectName: "uploadedFilesListEmptyPlaceholder"
    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight + 15

    Text {
        id: label
        objectName: "uploadListEmptyText"
        textFormat: Text.PlainText
        anchors.horizontalCenter: parent.horizontalCenter
        text: "Please select files for upload"
        horizontalAlignment: Text.AlignHCenter
        font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontSize: 18, fontWeight: 600}).font
        color: LoomkitTheme.secondaryText
    }
}
