import QtQuick
import QtQuick.Controls
import Tunecrate

// One field of the account screens: a box with a 2-pixel border in the
// alternate colour and radius 8 holding a borderless text field with inner
// padding 20. A secret field hides its text unless `revealed`, and has an eye
// at its end that toggles it (and that keyboard focus passes by).
Rectangle {
    id: root

    property alias text: input.text
    property alias hint: input.placeholderText
    property alias input: input
    property bool secret: false
    property bool revealed: false
    property bool emailKeyboard: false

    signal accepted
    signal toggleRevealed

    implicitHeight: input.implicitHeight
    color: "transparent"
    radius: 8
    border.width: 2
    border.color: LoomkitTheme.alternate

    // The box is not a focus scope: when it gets the keyboard focus (a form's
    // `focus: true` on the field), it hands it to its text field.
    onActiveFocusChanged: if (activeFocus) input.forceActiveFocus()

    TextField {
        id: input
        objectName: root.objectName + "Input"
        anchors.left: parent.left
        anchors.right: eye.visible ? eye.left : parent.right
        anchors.verticalCenter: parent.verticalCenter
        // The style sets its own top and bottom padding: 20 all round here.
        padding: 20
        topPadding: 20
        bottomPadding: 20
        leftPadding: 20
        rightPadding: root.secret ? 4 : 20
        background: null
        font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontFamily: "Manrope", fontSize: 12}).font
        color: LoomkitTheme.primaryText
        placeholderTextColor: LoomkitTheme.secondaryText
        echoMode: root.secret && !root.revealed ? TextInput.Password : TextInput.Normal
        inputMethodHints: root.emailKeyboard ? Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase : Qt.ImhNone
        selectByMouse: true
        focus: true
        onAccepted: root.accepted()
    }

    AbstractButton {
        id: eye
        objectName: root.objectName + "Eye"
        visible: root.secret
        focusPolicy: Qt.NoFocus
        width: 22 + 20
        height: parent.height
        anchors.right: parent.right
        onClicked: root.toggleRevealed()
        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }
        contentItem: LKIcon {
            name: root.revealed ? "visibility" : "visibility_off"
            size: 22
            color: "#7F95A1AC"
        }
        background: null
        leftPadding: 0
        rightPadding: 20
    }
}
