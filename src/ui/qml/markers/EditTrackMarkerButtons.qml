import QtQuick
import QtQuick.Controls
import Tunecrate

// The edit-track dialog's markers line: "Export markers" opens the export
// menu (MarkerExportMenu without its import entry) under the button,
// "Import markers" asks for a label or CSV file to add. The track's audio
// (for the WAV copy) is read from its live document.
//
// Object names: "editTrackExportMarkersButton", "editTrackImportMarkersButton",
// and the menu's.
Row {
    id: root

    required property string trackPath
    readonly property alias menu: menu

    spacing: 10

    LiveDocument {
        id: track
        path: root.trackPath
    }

    component MarkerButton: LKButtonWidget {
        width: (root.width - root.spacing) / 2
        options: LKButtonOptions {
            width: Infinity
            height: 40
            elevation: 0
            borderRadius: 8
            color: "transparent"
            borderColor: LoomkitTheme.alternate
            borderWidth: 1
            textStyle: LoomkitTheme.override(LoomkitTheme.titleSmall, {
                fontFamily: "Manrope", color: LoomkitTheme.secondaryText, fontSize: 13,
                fontWeight: 600})
        }
    }

    MarkerButton {
        id: exportButton
        objectName: "editTrackExportMarkersButton"
        text: "Export markers"
        pressAction: MarkerTransfer.busy ? null : function () {
            menu.popup(exportButton, 0, exportButton.height + 4)
        }
    }
    MarkerButton {
        objectName: "editTrackImportMarkersButton"
        text: "Import markers"
        pressAction: MarkerTransfer.busy ? null : function () {
            MarkerTransfer.importTrack(root.trackPath)
        }
    }

    MarkerExportMenu {
        id: menu
        trackPath: root.trackPath
        fileUrl: Loomkit.textField(track.fields, "track_file_url")
        sourceFile: Loomkit.textField(track.fields, "source_file_path")
        withImport: false
    }
}
