import QtQuick
import QtQuick.Controls
import Tunecrate

// A track's markers menu: its markers exported as a label file, a CUE sheet
// or a CSV file, or, for a WAV track, as a copy of its WAV file with cue
// points (the track's own file is never changed); and, with `withImport`,
// a label or CSV file imported into it. Each entry hands the work to
// MarkerTransfer, which asks for the file and says in the snack bar how it
// ended.
//
// Object names: "markerExportMenu", "exportLabelsItem", "exportCueSheetItem",
// "exportCsvItem", "exportWavItem", "importMarkersItem".
Menu {
    id: root
    objectName: "markerExportMenu"

    // The track ("tracks/ID") and where its audio is.
    property string trackPath: ""
    property string fileUrl: ""
    property string sourceFile: ""
    property bool withImport: true

    readonly property bool wav: MarkerTransfer.isWav(root.fileUrl, root.sourceFile)

    function exportAs(format) {
        MarkerTransfer.exportTrack(root.trackPath, format)
    }

    padding: 6
    implicitWidth: 300
    modal: false
    // A soft shadow below, so that the menu stands out from a card of its
    // own colour (the edit-track dialog's).
    background: Item {
        implicitWidth: 300
        Repeater {
            model: [{spread: 6, alpha: 0.06}, {spread: 3, alpha: 0.08}, {spread: 1, alpha: 0.10}]
            Rectangle {
                required property var modelData
                anchors.fill: parent
                anchors.topMargin: 2
                anchors.bottomMargin: -modelData.spread
                anchors.leftMargin: -modelData.spread / 2
                anchors.rightMargin: -modelData.spread / 2
                radius: 8 + modelData.spread / 2
                color: Qt.rgba(0, 0, 0, modelData.alpha)
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: LoomkitTheme.primaryBackground
            border.width: 1
            border.color: Qt.rgba(LoomkitTheme.secondaryText.r, LoomkitTheme.secondaryText.g,
                                  LoomkitTheme.secondaryText.b, 0.25)
        }
    }

    MenuSeparator {
        padding: 0
        topPadding: 4
        bottomPadding: 2
        contentItem: Text {
            leftPadding: 14
            text: "Export markers"
            font: LoomkitTheme.override(LoomkitTheme.labelMedium, {fontSize: 11, fontWeight: 600}).font
            color: LoomkitTheme.secondaryText
        }
    }
    MarkerMenuItem {
        objectName: "exportLabelsItem"
        text: "Labels for audio editors (.txt)"
        iconName: "label"
        enabled: !MarkerTransfer.busy
        onTriggered: root.exportAs(MarkerTransfer.Labels)
    }
    MarkerMenuItem {
        objectName: "exportCueSheetItem"
        text: "CUE sheet (.cue)"
        iconName: "queue_music"
        enabled: !MarkerTransfer.busy
        onTriggered: root.exportAs(MarkerTransfer.CueSheet)
    }
    MarkerMenuItem {
        objectName: "exportCsvItem"
        text: "Spreadsheet (.csv)"
        iconName: "description"
        enabled: !MarkerTransfer.busy
        onTriggered: root.exportAs(MarkerTransfer.Csv)
    }
    MarkerMenuItem {
        objectName: "exportWavItem"
        text: "Copy of the WAV with cue points (.wav)"
        iconName: "file_download"
        visible: root.wav
        enabled: !MarkerTransfer.busy
        onTriggered: root.exportAs(MarkerTransfer.WavCopy)
    }
    MenuSeparator {
        visible: root.withImport
        height: visible ? implicitHeight : 0
        contentItem: Rectangle {
            implicitHeight: 1
            color: LoomkitTheme.alternate
        }
    }
    MarkerMenuItem {
        objectName: "importMarkersItem"
        text: "Import markers (.txt labels, .csv)…"
        iconName: "file_upload"
        visible: root.withImport
        enabled: !MarkerTransfer.busy
        onTriggered: MarkerTransfer.importTrack(root.trackPath)
    }
}
