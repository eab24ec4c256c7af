import QtQuick
import Tunecrate

// One section of the search popup ("Sets", "Playlists", "Tracks" or
// "Notes"): its heading; "searching..." until its search answers; then its
// hits, each with the selection arrow in front, or "Not Found Anything" (or
// "Search failed" when the search could not be made). Its query component
// runs the search. A note hit shows the note's matching line (as typed, the
// term underlined), its track and time, and who wrote it.
Column {
    id: root

    // "sets", "playlists", "tracks" or "notes".
    required property string section
    required property string title
    required property SearchQueryModel queryModel
    required property bool searching
    required property bool failed
    required property var hits
    // Where each hit lives ("set › playlist" for a track, the set for a
    // playlist; "" for none yet), by the hit's position.
    property var places: []
    // Notes: "by <name>" of each hit's writer ("" until read).
    property var authors: []
    property string selectedResultCode: ""
    property string searchTerm: ""

    // A hit's label was tapped.
    signal hitTapped(var hit)

    // The letter of this section's result codes ("S0", "P0", "T0").
    readonly property string codeLetter: ({sets: "S", playlists: "P", tracks: "T", notes: "N"})[section] || ""
    readonly property bool notes: section === "notes"

    objectName: "searchSection_" + section
    spacing: 0

    readonly property var labelStyle: LoomkitTheme.override(LoomkitTheme.labelLarge, {
        fontFamily: "Manrope", fontSize: 12})

    Text {
        objectName: "searchSectionTitle"
        text: root.title
        textFormat: Text.PlainText
        font: root.labelStyle.font
        color: root.labelStyle.color
    }

    Text {
        objectName: "searchSearching"
        visible: root.searching
        leftPadding: 20
        topPadding: 5
        bottomPadding: 5
        text: "searching..."
        textFormat: Text.PlainText
        font: root.labelStyle.font
        color: LoomkitTheme.primaryText
    }

    Text {
        objectName: "searchFailed"
        visible: !root.searching && root.failed
        topPadding: 10
        bottomPadding: 10
        text: "Search failed"
        textFormat: Text.PlainText
        font: LoomkitTheme.override(LoomkitTheme.labelMedium, {fontFamily: "Manrope"}).font
        color: LoomkitTheme.error
    }

    EmptySearchResultsPlaceholderWidget {
        visible: !root.searching && !root.failed && root.hits.length === 0
    }

    Column {
        visible: !root.searching && root.hits.length > 0
        width: root.width
        topPadding: 10
        bottomPadding: 10
        spacing: 5

        Repeater {
            model: root.searching ? [] : root.hits
            delegate: Row {
                id: hitRow
                required property var modelData
                required property int index
                readonly property string code: root.codeLetter + index

                objectName: "searchHit_" + code
                width: root.width

                LKIcon {
                    objectName: "searchResultArrow"
                    name: "arrow_right_alt"
                    size: 20
                    y: 2
                    color: root.selectedResultCode === hitRow.code ? "#6D5FED" : "transparent"
                }
                Item { width: 5; height: 1 }
                Column {
                    width: hitRow.width - 25

                    MarkdownSearchResultWidget {
                        visible: !root.notes
                        width: parent.width
                        name: root.notes ? "" : hitRow.modelData.name
                        searchTerm: root.searchTerm
                        onTapped: root.hitTapped(hitRow.modelData)
                    }
                    // A note: its matching line as plain text, the term
                    // underlined; then its track and time, and its writer.
                    Text {
                        objectName: "searchNoteLine"
                        visible: root.notes
                        width: parent.width
                        text: root.notes ? SearchResultText.noteLine(hitRow.modelData.note, root.searchTerm) : ""
                        // Rich only to underline the term: every character
                        // of the note is escaped (noteLineRichText).
                        textFormat: root.notes ? Text.RichText : Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontSize: 12}).font
                        color: LoomkitTheme.primaryText
                        HoverHandler {
                            cursorShape: Qt.PointingHandCursor
                        }
                        TapHandler {
                            onTapped: root.hitTapped(hitRow.modelData)
                        }
                    }
                    Row {
                        visible: root.notes
                        width: parent.width
                        spacing: 0
                        readonly property var placeStyle: LoomkitTheme.override(LoomkitTheme.labelSmall, {
                            fontFamily: "Manrope", fontSize: 11})
                        LKUserText {
                            id: noteTrack
                            objectName: "searchNoteTrack"
                            width: Math.min(implicitWidth, parent.width - noteTime.implicitWidth)
                            text: root.places[hitRow.index] || ""
                            font: parent.placeStyle.font
                            color: LoomkitTheme.secondaryText
                        }
                        LKUserText {
                            id: noteTime
                            objectName: "searchNoteTime"
                            text: (noteTrack.text !== "" ? " \u00B7 " : "") + (root.notes ? hitRow.modelData.time : "")
                            font: parent.placeStyle.font
                            color: LoomkitTheme.secondaryText
                        }
                        TapHandler {
                            onTapped: root.hitTapped(hitRow.modelData)
                        }
                    }
                    LKUserText {
                        objectName: "searchNoteAuthor"
                        visible: root.notes && text !== ""
                        width: parent.width
                        text: root.authors[hitRow.index] || ""
                        font: LoomkitTheme.override(LoomkitTheme.labelSmall, {
                            fontFamily: "Manrope", fontSize: 11, italic: true}).font
                        color: LoomkitTheme.secondaryText
                        TapHandler {
                            onTapped: root.hitTapped(hitRow.modelData)
                        }
                    }
                    // Where the hit lives, so that hits of the same name
                    // can be told apart; names as typed, never markup.
                    LKUserText {
                        readonly property string place: root.notes ? "" : (root.places[hitRow.index] || "")
                        objectName: "searchResultPlace"
                        visible: place !== ""
                        width: parent.width
                        text: place
                        // Too long, it keeps the set's start and the
                        // playlist's end, which tell hits apart.
                        elide: Text.ElideMiddle
                        font: LoomkitTheme.override(LoomkitTheme.labelSmall, {
                            fontFamily: "Manrope", fontSize: 11}).font
                        color: LoomkitTheme.secondaryText
                        // Part of the hit: a click opens it as one on the
                        // name does.
                        HoverHandler {
                            cursorShape: Qt.PointingHandCursor
                        }
                        TapHandler {
                            onTapped: root.hitTapped(hitRow.modelData)
                        }
                    }
                }
            }
        }
    }

    SearchQueryWidget {
        model: root.queryModel
    }
}
