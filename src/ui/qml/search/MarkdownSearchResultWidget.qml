import QtQuick
import Tunecrate

// A search hit's name with the searched term underlined (see
// SearchResultText). A link inside it opens in the default browser, and only
// through the address allow-list (http, https, mailto); a tap elsewhere on
// the label emits `tapped`.
Text {
    id: root
    objectName: "searchResultLabel"

    property string name: ""
    property string searchTerm: ""

    signal tapped()

    text: SearchResultText.richText(root.name, root.searchTerm, root.linkColor)
    textFormat: Text.RichText
    wrapMode: Text.Wrap
    font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontSize: 12}).font
    color: LoomkitTheme.primaryText
    // Readable on the popup's box in both themes: the light purple on the
    // dark box, the deeper one on the white box.
    linkColor: LoomkitTheme.dark ? LoomkitTheme.primary : LoomkitTheme.tertiary

    onLinkActivated: function (link) { AppSettings.open(link) }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: function (point) {
            if (root.linkAt(point.position.x, point.position.y) === "")
                root.tapped()
        }
    }
}
