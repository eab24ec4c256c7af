import QtQuick
import Tunecrate

// A button of the set and playlist dialogs: full width, 50 high, radius 8, no
// elevation, label in Manrope 16 weight 600, a 1-pixel outline. `spaced`
// gives it the inner spacing of the new set and playlist dialogs (25 left and
// right, 10 top and bottom).
LKButtonWidget {
    id: button

    property color fill: "transparent"
    property color labelColor: "white"
    property color outline: "transparent"
    property bool spaced: false

    options: LKButtonOptions {
        width: Infinity
        height: 50
        elevation: 0
        borderRadius: 8
        color: button.fill
        borderColor: button.outline
        borderWidth: 1
        paddingLeft: button.spaced ? 25 : 0
        paddingRight: button.spaced ? 25 : 0
        paddingTop: button.spaced ? 10 : 0
        paddingBottom: button.spaced ? 10 : 0
        textStyle: LoomkitTheme.override(LoomkitTheme.titleSmall, {
            fontFamily: "Manrope", color: button.labelColor, fontSize: 16, fontWeight: 600})
    }
}
