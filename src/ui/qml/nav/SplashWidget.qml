import QtQuick
import Tunecrate

// Shown instead of every page until the signed-in user is known and the
// first second has passed: the secondary background with the app's icon,
// 50 pixels wide, in the centre.
Rectangle {
    objectName: "splash"
    color: LoomkitTheme.secondaryBackground

    Image {
        anchors.centerIn: parent
        width: 50
        height: 50
        source: "qrc:/assets/images/Icon.png"
        // Decoded at the size shown, so no mipmaps are made (which costs
        // the software renderer tens of milliseconds in the first frame).
        sourceSize: Qt.size(width, height)
        fillMode: Image.PreserveAspectCrop
        smooth: true
    }
}
