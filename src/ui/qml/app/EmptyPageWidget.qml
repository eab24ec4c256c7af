import QtQuick
import Tunecrate

// The page of routes that no control of the app opens.
Rectangle {
    objectName: "emptyPage"
    color: LoomkitTheme.primaryBackground
}
