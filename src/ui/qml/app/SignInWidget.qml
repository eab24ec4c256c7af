import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tunecrate

// The sign-in screen: e-mail and password, Google, the password-reset link and
// the way to the sign-up screen. A successful sign-in opens the main screen.
// The "back" action does not leave it.
AccountCard {
    id: root
    objectName: "signInWidget"

    property alias model: viewState.model
    readonly property var signIn: viewState.model

    LoomkitViewState {
        id: viewState
        builder: Component {
            SignInModel {}
        }
    }

    Component.onCompleted: Qt.callLater(() => { if (root.signIn) root.signIn.onFirstFrame() })

    Image {
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: 150
        Layout.preferredHeight: 150 * (implicitWidth > 0 ? implicitHeight / implicitWidth : 0.3)
        source: "qrc:/assets/images/Logo_(Color).png"
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
    }

    Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: "Log in to access Tunecrate."
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontFamily: "Manrope", fontSize: 12}).font
        color: LoomkitTheme.secondaryText
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 10

        AccountField {
            id: email
            objectName: "signInEmail"
            Layout.fillWidth: true
            hint: "Email"
            emailKeyboard: true
            focus: true
            Component.onCompleted: text = root.signIn ? root.signIn.emailLogInText : ""
            onTextChanged: if (root.signIn) root.signIn.emailLogInText = text
            // Enter here does not sign in.
        }

        AccountField {
            id: password
            objectName: "signInPassword"
            Layout.fillWidth: true
            hint: "Password"
            secret: true
            revealed: root.signIn ? root.signIn.passwordLogInVisibility : false
            Component.onCompleted: text = root.signIn ? root.signIn.passwordLogInText : ""
            onTextChanged: if (root.signIn) root.signIn.passwordLogInText = text
            onToggleRevealed: root.signIn.passwordLogInVisibility = !root.signIn.passwordLogInVisibility
            onAccepted: root.signIn.logIn()
        }

        Text {
            objectName: "forgotPassword"
            textFormat: Text.PlainText
            text: "Forgot Password?"
            font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontFamily: "Manrope", fontSize: 12}).font
            color: LoomkitTheme.secondaryText
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.signIn.forgotPassword()
            }
        }

        LKButtonWidget {
            objectName: "logInButton"
            text: root.signIn && root.signIn.isLoading ? "Loading..." : "Log In"
            // No promise: the button takes every press, also while loading.
            pressAction: function () { root.signIn.logIn() }
            options: LKButtonOptions {
                width: Infinity
                height: 50
                color: "#6D5FED"
                borderRadius: 8
                textStyle: LoomkitTheme.override(LoomkitTheme.titleSmall, {
                    fontFamily: "Manrope", color: "white", fontSize: 16, fontWeight: 600})
            }
        }
    }

    Text {
        textFormat: Text.PlainText
        Layout.alignment: Qt.AlignHCenter
        text: "or log in with social"
        font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontFamily: "Manrope", fontSize: 12}).font
        color: LoomkitTheme.secondaryText
    }

    AbstractButton {
        objectName: "googleSignIn"
        Layout.alignment: Qt.AlignHCenter
        implicitWidth: 50
        implicitHeight: 50
        onClicked: root.signIn.signInWithGoogle()
        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }
        background: Rectangle {
            radius: 25
            color: "#6D5FED"
        }
        contentItem: Item {
            LKGoogleMark {
                anchors.centerIn: parent
                size: 25
                multicolor: false
                color: LoomkitTheme.primaryText
            }
        }
    }

    AccountLink {
        objectName: "signUp"
        Layout.alignment: Qt.AlignHCenter
        lead: "Don't have an account?"
        leadWeight: Font.Medium
        link: " Sign Up"
        onActivated: LKRouter.pushNamed("SignUp")
    }
}
