import QtQuick
import Tunecrate

// One upload in the inline uploader: corner radius 12, a 1-pixel `alternate`
// border. Until the upload has its download URL, a 30-pixel progress bar
// (`tertiary` on `accent4`) with the percentage on it; over it the file name
// and, once known, the size ("[3.25MB]"). A failed upload says why in the
// error colour, and so does an uploaded file that cannot be played. The
// opacity rule is the dialog's, and so is the notice of a duplicate
// (UploadDuplicateNotice, answered with duplicatesAnswered).
Rectangle {
    id: card
    objectName: "uploadInlineCard"

    required property string fileName
    required property real progress
    required property bool finished
    required property bool failed
    required property string errorText
    required property string cannotPlayText
    required property string sizeText
    required property bool faded
    required property string duplicateText
    required property int duplicateQuestion
    required property bool asksDuplicates
    required property int duplicateCount
    required property bool skipped

    signal duplicatesAnswered(int question, bool uploadAnyway)

    implicitWidth: 260
    implicitHeight: Math.max(bar.visible ? bar.height : 0, row.implicitHeight)
                    + (error.visible ? error.implicitHeight + 7 : 0)
                    + (duplicate.visible ? duplicate.implicitHeight + 10 : 0)
    radius: 12
    clip: true
    color: "transparent"
    opacity: faded ? 0.5 : 1

    Behavior on opacity {
        NumberAnimation {
            duration: 500
            easing.type: Easing.InCubic
        }
    }

    Rectangle {
        id: bar
        objectName: "uploadInlineProgress"
        visible: !card.finished
        width: parent.width
        height: 30
        color: LoomkitTheme.accent4
        Rectangle {
            width: parent.width * Math.max(0, Math.min(1, card.progress))
            height: parent.height
            color: LoomkitTheme.tertiary
        }
        Text {
            objectName: "uploadInlinePercent"
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: Math.round(card.progress * 100) + "%"
            font: LoomkitTheme.override(LoomkitTheme.headlineSmall, {fontSize: 14}).font
            color: LoomkitTheme.override(LoomkitTheme.headlineSmall, {fontSize: 14}).color
        }
    }

    Item {
        id: row
        width: parent.width
        implicitHeight: name.implicitHeight + 11

        LKUserText {
            id: name
            objectName: "uploadInlineName"
            x: 12
            y: 4
            width: parent.width - 24 - (size.visible ? size.implicitWidth + 12 : 0)
            text: card.fileName
            elide: Text.ElideMiddle
            font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontSize: 12, fontWeight: 400}).font
            color: LoomkitTheme.primaryText
        }
        Text {
            id: size
            objectName: "uploadInlineSize"
            textFormat: Text.PlainText
            anchors.right: parent.right
            anchors.rightMargin: 12
            y: 4
            visible: card.sizeText !== ""
            text: card.sizeText
            font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontSize: 12}).font
            color: LoomkitTheme.primaryText
        }
    }

    Text {
        id: error
        objectName: card.failed ? "uploadInlineError" : "uploadInlineCannotPlay"
        visible: card.failed || card.cannotPlayText !== ""
        x: 12
        y: Math.max(bar.visible ? bar.height : 0, row.implicitHeight)
        width: parent.width - 24
        text: card.failed ? card.errorText : card.cannotPlayText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontSize: 12}).font
        color: LoomkitTheme.error
    }

    UploadDuplicateNotice {
        id: duplicate
        x: 12
        y: Math.max(bar.visible ? bar.height : 0, row.implicitHeight)
           + (error.visible ? error.implicitHeight + 7 : 0) + 2
        width: parent.width - 24
        duplicateText: card.duplicateText
        asks: card.asksDuplicates
        count: card.duplicateCount
        skipped: card.skipped
        onAnswered: uploadAnyway => card.duplicatesAnswered(card.duplicateQuestion, uploadAnyway)
    }

    // The outline, over the progress bar.
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: LoomkitTheme.alternate
    }
}
