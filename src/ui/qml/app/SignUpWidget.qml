import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tunecrate

// The sign-up screen: name, e-mail and the password twice. The new account's
// user document gets the typed name and e-mail; then the main screen opens.
// The "back" action returns to the screen underneath.
AccountCard {
    id: root
    objectName: "signUpWidget"

    property alias model: viewState.model
    readonly property var signUp: viewState.model

    LoomkitViewState {
        id: viewState
        builder: Component {
            SignUpModel {}
        }
    }

    Shortcut {
        sequences: [StandardKey.Back, "Back"]
        enabled: root.visible
        onActivated: LKRouter.safePop()
    }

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
        text: "Sign up below to access Tunecrate."
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontFamily: "Manrope", fontSize: 12}).font
        color: LoomkitTheme.secondaryText
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 10

        AccountField {
            objectName: "signUpName"
            Layout.fillWidth: true
            hint: "Name"
            focus: true
            Component.onCompleted: text = root.signUp ? root.signUp.nameSignUpText : ""
            onTextChanged: if (root.signUp) root.signUp.nameSignUpText = text
        }

        AccountField {
            objectName: "signUpEmail"
            Layout.fillWidth: true
            hint: "Email"
            emailKeyboard: true
            Component.onCompleted: text = root.signUp ? root.signUp.emailSignUpText : ""
            onTextChanged: if (root.signUp) root.signUp.emailSignUpText = text
        }

        AccountField {
            objectName: "signUpPassword"
            Layout.fillWidth: true
            hint: "Password"
            secret: true
            revealed: root.signUp ? root.signUp.passwordSignUpVisibility : false
            Component.onCompleted: text = root.signUp ? root.signUp.passwordSignUpText : ""
            onTextChanged: if (root.signUp) root.signUp.passwordSignUpText = text
            onToggleRevealed: root.signUp.passwordSignUpVisibility = !root.signUp.passwordSignUpVisibility
        }

        AccountField {
            objectName: "signUpConfirm"
            Layout.fillWidth: true
            hint: "Confirm Password"
            secret: true
            revealed: root.signUp ? root.signUp.passwordConfirmSignUpVisibility : false
            Component.onCompleted: text = root.signUp ? root.signUp.passwordConfirmSignUpText : ""
            onTextChanged: if (root.signUp) root.signUp.passwordConfirmSignUpText = text
            onToggleRevealed: root.signUp.passwordConfirmSignUpVisibility = !root.signUp.passwordConfirmSignUpVisibility
            onAccepted: root.signUp.signUp()
        }

        LKButtonWidget {
            objectName: "signUpButton"
            text: root.signUp && root.signUp.isLoading ? "Loading..." : "Sign Up"
            pressAction: function () { root.signUp.signUp() }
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

    AccountLink {
        objectName: "logIn"
        Layout.alignment: Qt.AlignHCenter
        lead: "Already have an account?"
        leadWeight: Font.Normal
        link: " Log In"
        onActivated: LKRouter.pushNamed("SignIn")
    }
}
