import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tunecrate

// The main screen. For now: who is signed in, and "Log Out".
FocusScope {
    id: root
    objectName: "tunecrateWidget"

    property alias model: viewState.model
    readonly property var tunecrate: viewState.model

    LoomkitViewState {
        id: viewState
        builder: Component {
            TunecrateModel {}
        }
    }

    Rectangle {
        anchors.fill: parent
        color: LoomkitTheme.primaryBackground
    }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 20

        Image {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 150
            Layout.preferredHeight: 150 * (implicitWidth > 0 ? implicitHeight / implicitWidth : 0.3)
            source: "qrc:/assets/images/Logo_(Color).png"
            fillMode: Image.PreserveAspectFit
            mipmap: true
        }

        Text {
            objectName: "signedInEmail"
            Layout.alignment: Qt.AlignHCenter
            text: AppStateNotifier.userEmail
            font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontFamily: "Manrope", fontSize: 16}).font
            color: LoomkitTheme.primaryText
        }

        LKButtonWidget {
            objectName: "logOutButton"
            Layout.alignment: Qt.AlignHCenter
            text: "Log Out"
            pressAction: function () { root.tunecrate.logOut() }
            leadingIcon: Component {
                LKIcon {
                    name: "logout"
                    size: 20
                    color: "white"
                }
            }
            options: LKButtonOptions {
                height: 44
                paddingLeft: 20
                paddingRight: 20
                iconPaddingEnd: 8
                color: "#6D5FED"
                borderRadius: 8
                textStyle: LoomkitTheme.override(LoomkitTheme.titleSmall, {
                    fontFamily: "Manrope", color: "white", fontSize: 14, fontWeight: 600})
            }
        }
    }
}
