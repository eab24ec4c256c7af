import QtQuick

// The marker slider's press overlay: a circle of radius 20 around the thumb
// centre in a fully transparent colour, so a pressed thumb looks the same.
Rectangle {
    width: 40
    height: 40
    radius: 20
    color: "transparent"
}
