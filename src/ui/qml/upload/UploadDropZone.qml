import QtQuick
import QtQuick.Controls
import Tunecrate

// The dialog's drop area: a 2-pixel `alternate` border with corner radius 8,
// the select button (a 50 × 50 circle 30 pixels from the top: the upload
// icon while idle, the kit's spinner while uploading) and the hint at the
// bottom. The fill shows a dragged file over the dialog; it animates over
// 500 ms.
Rectangle {
    id: zone
    objectName: "uploadDropZone"

    property bool uploading: false
    property bool hovering: false

    signal selectRequested()

    radius: 8
    border.width: 2
    border.color: LoomkitTheme.alternate
    color: hovering ? Qt.rgba(LoomkitTheme.alternate.r, LoomkitTheme.alternate.g,
                              LoomkitTheme.alternate.b, 0.35) : "transparent"

    Behavior on color {
        ColorAnimation {
            duration: 500
            easing.type: Easing.InOutQuad
        }
    }

    Text {
        objectName: "uploadDropHint"
        textFormat: Text.PlainText
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: zone.uploading ? 80 : 60
        text: zone.uploading ? "Uploading..." : "Drag & drop or upload audio files."
        horizontalAlignment: Text.AlignHCenter
        font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontSize: 24, fontWeight: 400}).font
        color: "#4095A1AC"
    }

    SuperDragAndDrop {
        anchors.fill: parent
    }

    AbstractButton {
        id: select
        objectName: "selectFilesButton"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 30
        width: 50
        height: 50
        focusPolicy: Qt.StrongFocus
        hoverEnabled: false
        onClicked: zone.selectRequested()

        background: Rectangle {
            radius: width / 2
            color: zone.uploading ? "transparent" : LoomkitTheme.primaryBackground
        }
        contentItem: Item {
            LKIcon {
                objectName: "selectFilesIcon"
                anchors.centerIn: parent
                visible: !zone.uploading
                name: "upload"
                size: 25
                color: "#8095A1AC"
            }
            Item {
                objectName: "uploadSpinner"
                anchors.centerIn: parent
                visible: zone.uploading
                width: 40
                height: 40
                CustomCircularProgressIndicator {
                    anchors.fill: parent
                }
            }
        }
    }
}
