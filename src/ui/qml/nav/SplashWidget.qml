import QtQuick
import Tunecrate

// Shown instead of every page until the signed-in user is known and the
// first second has passed: the secondary background with the app's icon,
// 50 pixels wide, in the centre.
Rectangle {
    objectName: "splash"
    color: LoomkitTheme.secondaryBackground

    SplashIcon {
        anchors.centerIn: parent
        width: 50
        height: 50
        source: "qrc:/assets/images/Icon.png"
    }
}
