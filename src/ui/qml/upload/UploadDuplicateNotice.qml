import QtQuick
import Tunecrate

// Under an upload card whose file's audio is already in a track of the
// user's: "Already in <set> › <playlist> as <track>" (the names as their
// users typed them), and on the one card that asks for its selection the
// answer buttons "Skip" and "Upload anyway", which answer for every file of
// the question ("For all N files" when there is more than one). A skipped
// file says "Skipped".
Column {
    id: notice
    objectName: "uploadDuplicateNotice"

    property string duplicateText: ""
    property bool asks: false
    property int count: 0
    property bool skipped: false

    // The user's answer for the question the card carries.
    signal answered(bool uploadAnyway)

    visible: duplicateText !== ""
    spacing: 6

    LKUserText {
        objectName: "uploadDuplicateText"
        width: notice.width
        text: notice.duplicateText
        wrapMode: Text.Wrap
        elide: Text.ElideNone
        font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontSize: 12, fontWeight: 500}).font
        color: LoomkitTheme.primaryText
    }
    Text {
        objectName: "uploadDuplicateSkipped"
        visible: notice.skipped
        text: "Skipped"
        textFormat: Text.PlainText
        font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontSize: 12, fontWeight: 400}).font
        color: LoomkitTheme.secondaryText
    }
    Row {
        visible: notice.asks
        spacing: 8

        LKButtonWidget {
            objectName: "uploadDuplicateSkip"
            text: "Skip"
            pressAction: function () { notice.answered(false) }
            options: LKButtonOptions {
                height: 32
                paddingLeft: 14
                paddingRight: 14
                color: "transparent"
                borderColor: LoomkitTheme.alternate
                borderWidth: 1
                borderRadius: 8
                textStyle: LoomkitTheme.override(LoomkitTheme.titleSmall, {
                    color: LoomkitTheme.primaryText, fontSize: 12, fontWeight: 600})
            }
        }
        LKButtonWidget {
            objectName: "uploadDuplicateUploadAnyway"
            text: "Upload anyway"
            pressAction: function () { notice.answered(true) }
            options: LKButtonOptions {
                height: 32
                paddingLeft: 14
                paddingRight: 14
                color: LoomkitTheme.tertiary
                borderRadius: 8
                textStyle: LoomkitTheme.override(LoomkitTheme.titleSmall, {
                    color: "white", fontSize: 12, fontWeight: 600})
            }
        }
        Text {
            objectName: "uploadDuplicateCount"
            visible: notice.count > 1
            anchors.verticalCenter: parent.verticalCenter
            text: "For all " + notice.count + " files"
            textFormat: Text.PlainText
            font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontSize: 12, fontWeight: 400}).font
            color: LoomkitTheme.secondaryText
        }
    }
}
