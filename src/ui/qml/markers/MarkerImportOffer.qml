import QtQuick
import QtQuick.Controls
import Tunecrate

// What an upload card offers for a WAV file with cue points once it has
// become a track: "Add the file's 12 markers?" with "Add markers" and "Not
// now"; then how it went ("Added the file's 12 markers."), or why the
// file's markers cannot be read. Nothing for any other upload.
//
// Object names: "markerImportOffer", "markerImportOfferText",
// "markerImportOfferAddButton", "markerImportOfferDismissButton".
Item {
    id: root
    objectName: "markerImportOffer"

    // The view's offers and the card's place in its batch.
    property UploadMarkerOffers offers: null
    property int batchIndex: -1

    readonly property int revision: offers ? offers.revision : 0
    readonly property int offerState: offers && revision >= 0 ? offers.stateAt(batchIndex)
                                                         : UploadMarkerOffers.None
    readonly property string text: offers && revision >= 0 ? offers.textAt(batchIndex) : ""
    readonly property bool asking: offerState === UploadMarkerOffers.Offered
                                   || offerState === UploadMarkerOffers.Adding

    visible: offerState !== UploadMarkerOffers.None
    implicitHeight: visible ? Math.max(label.implicitHeight, asking ? 32 : 0) : 0

    Rectangle {
        anchors.fill: parent
        anchors.margins: -6
        radius: 6
        visible: root.asking
        color: Qt.rgba(LoomkitTheme.tertiary.r, LoomkitTheme.tertiary.g, LoomkitTheme.tertiary.b,
                       0.12)
    }

    LKIcon {
        id: icon
        anchors.verticalCenter: parent.verticalCenter
        name: root.offerState === UploadMarkerOffers.Unreadable
              || root.offerState === UploadMarkerOffers.Failed ? "error_outline"
              : root.offerState === UploadMarkerOffers.Added ? "check_circle" : "bookmarks"
        size: 18
        color: root.offerState === UploadMarkerOffers.Unreadable
               || root.offerState === UploadMarkerOffers.Failed ? LoomkitTheme.error
                                                           : LoomkitTheme.tertiary
    }

    Text {
        id: label
        objectName: "markerImportOfferText"
        anchors.left: icon.right
        anchors.leftMargin: 8
        anchors.right: buttons.visible ? buttons.left : parent.right
        anchors.rightMargin: buttons.visible ? 12 : 0
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {
            fontSize: 12, fontWeight: root.asking ? 600 : 400}).font
        color: root.offerState === UploadMarkerOffers.Unreadable
               || root.offerState === UploadMarkerOffers.Failed ? LoomkitTheme.error
                                                           : LoomkitTheme.primaryText
    }

    Row {
        id: buttons
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        visible: root.asking

        LKButtonWidget {
            objectName: "markerImportOfferDismissButton"
            text: "Not now"
            pressAction: root.offerState === UploadMarkerOffers.Offered
                         ? function () { root.offers.dismiss(root.batchIndex) } : null
            options: LKButtonOptions {
                width: 90
                height: 32
                color: "transparent"
                borderRadius: 8
                borderColor: LoomkitTheme.alternate
                borderWidth: 1
                textStyle: LoomkitTheme.override(LoomkitTheme.titleSmall, {
                    color: LoomkitTheme.secondaryText, fontSize: 12, fontWeight: 600})
            }
        }
        LKButtonWidget {
            objectName: "markerImportOfferAddButton"
            text: "Add markers"
            pressAction: root.offerState === UploadMarkerOffers.Offered
                         ? function () { root.offers.accept(root.batchIndex) } : null
            options: LKButtonOptions {
                width: 110
                height: 32
                color: LoomkitTheme.tertiary
                disabledColor: LoomkitTheme.alternate
                disabledTextColor: LoomkitTheme.secondaryText
                borderRadius: 8
                textStyle: LoomkitTheme.override(LoomkitTheme.titleSmall, {
                    color: "white", fontSize: 12, fontWeight: 600})
            }
        }
    }
}
