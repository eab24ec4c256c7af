import QtQuick
import QtQuick.Controls
import Tunecrate

// The name field of the set, playlist and track dialogs: a box with a
// 2-pixel border in the alternate colour and radius 8 around a borderless
// text field (Manrope 12, insets 20, hint in #7F95A1AC). It shows `model`'s
// text when it appears and writes every edit back (the model then
// validates). While the model reports a name error, the box's border and the
// message under the box ("Enter a name.") are in the error colour.
//
// The text field carries `fieldName` as its object name, the box
// fieldName + "Box", the message fieldName + "Error".
Item {
    id: root

    // A NameFormModel.
    property var model: null
    property string fieldName: ""
    property alias hint: input.placeholderText
    property alias input: input
    readonly property bool invalid: model !== null && model.nameError !== null
    property bool seeded: false

    signal accepted

    function seed() {
        if (root.seeded || root.model === null)
            return
        root.seeded = true
        input.text = root.model.nameText
    }

    implicitWidth: box.implicitWidth
    implicitHeight: box.height + (invalid ? errorLine.implicitHeight + errorLine.anchors.topMargin : 0)

    onModelChanged: seed()
    Component.onCompleted: seed()
    // A form's `focus: true` on the field reaches the text field.
    onActiveFocusChanged: if (activeFocus) input.forceActiveFocus()

    Rectangle {
        id: box
        objectName: root.fieldName + "Box"
        width: parent.width
        height: input.implicitHeight
        color: "transparent"
        radius: 8
        border.width: 2
        border.color: root.invalid ? LoomkitTheme.error : LoomkitTheme.alternate

        TextField {
            id: input
            objectName: root.fieldName
            width: parent.width
            padding: 20
            topPadding: 20
            bottomPadding: 20
            leftPadding: 20
            rightPadding: 20
            background: null
            font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontFamily: "Manrope", fontSize: 12}).font
            color: LoomkitTheme.primaryText
            placeholderTextColor: "#7F95A1AC"
            selectByMouse: true
            focus: true
            onTextEdited: if (root.model) root.model.nameText = text
            onAccepted: root.accepted()
        }
    }

    Text {
        id: errorLine
        objectName: root.fieldName + "Error"
        anchors.top: box.bottom
        anchors.topMargin: 6
        x: 4
        width: parent.width - 8
        visible: root.invalid
        text: root.invalid ? String(root.model.nameError) : ""
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontFamily: "Manrope", fontSize: 12}).font
        color: LoomkitTheme.error
    }
}
