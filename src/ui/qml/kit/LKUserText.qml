import QtQuick
import Tunecrate

// What someone typed (a set, playlist or track name, an e-mail, a line of a
// note, a file name), shown as exactly the characters it is: the text is
// never read as markup, so tags, entities and images in it show as typed and
// nothing is ever fetched for it. One line, elided at the end, in the
// theme's body style; a view may change the style, the elision or the
// wrapping, but leaves the format alone. Markdown is rendered on purpose only
// by MarkdownSearchResultWidget.
Text {
    textFormat: Text.PlainText
    elide: Text.ElideRight
    font: LoomkitTheme.bodyMedium.font
    color: LoomkitTheme.primaryText
}
