import QtQuick
import QtQuick.Layouts

// A divider of the settings drawer: 1 pixel, #3395A1AC.
Rectangle {
    Layout.fillWidth: true
    implicitHeight: 1
    color: "#3395A1AC"
}
