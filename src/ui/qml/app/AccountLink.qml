import QtQuick
import Tunecrate

// A line of the account screens: a lead text and a link after it in the
// accent colour, with a hand cursor.
Row {
    id: root

    property string lead: ""
    property int leadWeight: Font.Normal
    property string link: ""
    property alias linkItem: linkText

    signal activated

    Text {
        textFormat: Text.PlainText
        text: root.lead
        font: LoomkitTheme.override(LoomkitTheme.bodyMedium,
                                    {fontFamily: "Manrope", fontSize: 12, fontWeight: root.leadWeight}).font
        color: "#7F95A1AC"
    }
    Text {
        id: linkText
        objectName: root.objectName + "Link"
        textFormat: Text.PlainText
        text: root.link
        font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontFamily: "Manrope", fontSize: 12}).font
        color: "#6D5FED"
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: root.activated()
        }
    }
}
