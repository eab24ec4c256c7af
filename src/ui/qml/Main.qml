import QtQuick
import QtQuick.Controls

// The start-up window. The screens replace its content as they arrive.
ApplicationWindow {
    id: window
    width: 1200
    height: 800
    visible: true
    title: "Tunecrate"

    Label {
        anchors.centerIn: parent
        text: qsTr("Tunecrate is starting…")
        font.pixelSize: 20
    }
}
