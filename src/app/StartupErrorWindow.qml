import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// Why the app cannot start, for a user who started it from the desktop and
// sees no terminal: the message (selectable, to copy into a report) and a
// Quit button. Closing the window quits as well.
ApplicationWindow {
    id: root
    objectName: "startupErrorWindow"

    required property string message

    title: qsTr("Tunecrate cannot start")
    width: 560
    height: Math.min(520, content.implicitHeight + 48)
    minimumWidth: 360
    minimumHeight: 200
    visible: true
    // The app's accent (its theme is not loaded this early).
    Material.accent: "#6D5FED"

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        Label {
            textFormat: Text.PlainText
            text: qsTr("Tunecrate cannot start")
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            TextArea {
                objectName: "startupErrorMessage"
                textFormat: TextEdit.PlainText
                text: root.message
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                background: null
                leftPadding: 0
                rightPadding: 0
            }
        }
        Button {
            objectName: "startupErrorQuit"
            Layout.alignment: Qt.AlignRight
            text: qsTr("Quit")
            focus: true
            highlighted: true
            onClicked: Qt.quit()
        }
    }
}
