import QtQuick
import Tunecrate

// One upload in the "Upload Tracks" dialog: 800 wide, a 2-pixel border in
// `alternate`, corner radius 8, padding 10. The file name, and below it,
// until the upload has its download URL, a 5-pixel progress bar. A failed
// upload says why in the error colour, and so does an uploaded file that
// cannot be played ("Uploaded, but it cannot be played: <reason>"). Half
// opacity once finished more than 9 seconds before the last redraw (not for
// a file that cannot be played); changes animate over 500 ms. A file whose
// audio is already in a track of the user's shows where
// (UploadDuplicateNotice), and the card that asks for its selection answers
// with duplicatesAnswered.
Rectangle {
    id: card
    objectName: "uploadCard"

    required property string fileName
    required property real progress
    required property bool finished
    required property bool failed
    required property string errorText
    required property string cannotPlayText
    required property bool faded
    required property int batchIndex
    // The view's offers of a WAV file's own markers (MarkerImportOffer).
    property UploadMarkerOffers markerOffers: null
    required property string duplicateText
    required property int duplicateQuestion
    required property bool asksDuplicates
    required property int duplicateCount
    required property bool skipped

    signal duplicatesAnswered(int question, bool uploadAnyway)

    width: 800
    implicitHeight: column.implicitHeight + 20
    radius: 8
    color: "transparent"
    border.width: 2
    border.color: LoomkitTheme.alternate
    // A card that still asks about its file's markers stays legible.
    opacity: faded && !offer.asking ? 0.5 : 1

    Behavior on opacity {
        NumberAnimation {
            duration: 500
            easing.type: Easing.InCubic
        }
    }

    Column {
        id: column
        x: 10
        y: 10
        width: card.width - 20
        spacing: 10

        LKUserText {
            objectName: "uploadCardName"
            width: parent.width
            text: card.fileName
            elide: Text.ElideMiddle
            font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontSize: 12, fontWeight: 400}).font
            color: LoomkitTheme.primaryText
        }
        Rectangle {
            objectName: "uploadCardProgress"
            visible: !card.finished
            width: parent.width
            height: 5
            radius: 8
            color: LoomkitTheme.alternate
            Rectangle {
                width: parent.width * Math.max(0, Math.min(1, card.progress))
                height: parent.height
                radius: 8
                color: LoomkitTheme.tertiary
            }
        }
        Text {
            objectName: "uploadCardError"
            visible: card.failed
            width: parent.width
            text: card.errorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontSize: 12, fontWeight: 400}).font
            color: LoomkitTheme.error
        }
        Text {
            objectName: "uploadCardCannotPlay"
            visible: card.cannotPlayText !== ""
            width: parent.width
            text: card.cannotPlayText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontSize: 12, fontWeight: 400}).font
            color: LoomkitTheme.error
        }
        MarkerImportOffer {
            id: offer
            width: parent.width
            offers: card.markerOffers
            batchIndex: card.batchIndex
        }
        UploadDuplicateNotice {
            width: parent.width
            duplicateText: card.duplicateText
            asks: card.asksDuplicates
            count: card.duplicateCount
            skipped: card.skipped
            onAnswered: uploadAnyway => card.duplicatesAnswered(card.duplicateQuestion, uploadAnyway)
        }
    }
}
