import QtQuick
import QtQuick.Layouts
import Tunecrate

// The card of the set and playlist dialogs: 300 wide, radius 8, insets 25,
// its rows 10 apart under an optional title (body-medium, Manrope 16, weight
// 600, secondary text colour). By default it is drawn in the primary
// background colour with a shadow (#2F1D2429, 3 down, blur 10).
Item {
    id: card

    property string title: ""
    property color color: LoomkitTheme.primaryBackground
    property bool shadow: true
    default property alias rows: column.data

    implicitWidth: 300
    implicitHeight: column.implicitHeight + 50

    Canvas {
        id: shadowCanvas
        readonly property int margin: 20
        visible: card.shadow
        x: -margin
        y: -margin
        width: card.width + 2 * margin
        height: card.height + 2 * margin
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const context = getContext("2d")
            context.reset()
            context.shadowColor = "#2F1D2429"
            context.shadowBlur = 10
            context.shadowOffsetX = 0
            context.shadowOffsetY = 3
            context.fillStyle = card.color
            context.beginPath()
            context.roundedRect(margin, margin, card.width, card.height, 8, 8)
            context.fill()
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: card.color
    }

    ColumnLayout {
        id: column
        x: 25
        y: 25
        width: card.width - 50
        spacing: 10

        Text {
            objectName: "dialogTitle"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: card.title !== ""
            text: card.title
            wrapMode: Text.WordWrap
            font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {
                fontFamily: "Manrope", fontSize: 16, fontWeight: 600}).font
            color: LoomkitTheme.secondaryText
        }
    }
}
