import QtQuick
import Tunecrate

// What a search section shows when its search answered no hits.
Text {
    objectName: "emptySearchResults"
    topPadding: 10
    bottomPadding: 10
    text: "Not Found Anything"
    textFormat: Text.PlainText
    font: LoomkitTheme.override(LoomkitTheme.labelMedium, {fontFamily: "Manrope"}).font
    color: LoomkitTheme.labelMedium.color
}
