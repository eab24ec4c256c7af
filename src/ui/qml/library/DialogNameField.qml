import QtQuick
import QtQuick.Controls
import Tunecrate

// The name field of the set and playlist dialogs: a box with a 2-pixel
// border in the alternate colour and radius 8 around a borderless text field
// (Manrope 12, insets 20, hint in #7F95A1AC). It shows `model`'s text when it
// appears and writes every edit back (the model then validates); while the
// model reports a name error the field is in its error state: the error text
// (" ", so nothing readable) on a line of its own under the text.
//
// The text field carries `fieldName` as its object name, the box
// fieldName + "Box", the error line fieldName + "Error".
Rectangle {
    id: box

    // A NameFormModel.
    property var model: null
    property string fieldName: ""
    property alias hint: input.placeholderText
    property alias input: input
    readonly property bool invalid: model !== null && model.nameError !== null
    property bool seeded: false

    signal accepted

    function seed() {
        if (box.seeded || box.model === null)
            return
        box.seeded = true
        input.text = box.model.nameText
    }

    objectName: fieldName + "Box"
    implicitHeight: input.implicitHeight + (invalid ? errorLine.implicitHeight : 0)
    color: "transparent"
    radius: 8
    border.width: 2
    border.color: LoomkitTheme.alternate

    onModelChanged: seed()
    Component.onCompleted: seed()
    // A form's `focus: true` on the box reaches the text field.
    onActiveFocusChanged: if (activeFocus) input.forceActiveFocus()

    TextField {
        id: input
        objectName: box.fieldName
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
        onTextEdited: if (box.model) box.model.nameText = text
        onAccepted: box.accepted()
    }

    Text {
        id: errorLine
        objectName: box.fieldName + "Error"
        y: input.height
        x: 20
        visible: box.invalid
        text: box.invalid ? String(box.model.nameError) : ""
        font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontFamily: "Manrope", fontSize: 12}).font
        color: LoomkitTheme.error
    }
}
