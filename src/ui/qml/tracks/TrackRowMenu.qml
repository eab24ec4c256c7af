import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tunecrate

// The track row's one menu (its "more" button, or a right click on the
// player): the markers' exports and import (MarkerExportMenu's entries,
// given `trackPath`, `fileUrl` and `sourceFile`), then the speed: slower and
// faster by 0.05 between 0.5× and 1.5×, the pitch kept, and back to normal
// (the speed holds for the track until the app quits); and "Upload new
// version", which picks one file and uploads it as the track's newest
// version (`versions`, a TrackVersionsModel), which then plays.
MarkerExportMenu {
    id: root
    objectName: "trackRowMenu"

    // The row's player model (LoomkitAudioPlayerModel).
    property LoomkitAudioPlayerModel player: null
    property TrackVersionsModel versions: null
    readonly property real speed: player ? player.speed : 1

    // Kept inside the window.
    margins: 8

    MenuSeparator {
        contentItem: Rectangle {
            implicitHeight: 1
            color: LoomkitTheme.alternate
        }
    }

    // The speed entry: "Speed", then − 1× + on one line. Its buttons keep
    // the menu open, so a few presses step there.
    MenuItem {
        id: speedItem
        objectName: "speedMenuItem"
        hoverEnabled: false
        background: Item {}
        // The line itself does nothing; its buttons do.
        onTriggered: {}
        contentItem: RowLayout {
            spacing: 6
            Text {
                Layout.fillWidth: true
                text: "Speed"
                textFormat: Text.PlainText
                font: LoomkitTheme.bodyMedium.font
                color: LoomkitTheme.primaryText
            }
            LoomkitIconButton {
                objectName: "slowerButton"
                buttonSize: 28
                borderRadius: 14
                borderWidth: 1
                borderColor: LoomkitTheme.alternate
                iconName: "remove"
                iconSize: 18
                iconColor: root.speed > 0.5 + 1e-6 ? LoomkitTheme.primaryText : LoomkitTheme.secondaryText
                enabled: root.player !== null && root.speed > 0.5 + 1e-6
                focusPolicy: Qt.NoFocus
                pressAction: function () { root.player.stepSpeed(-1) }
            }
            Text {
                objectName: "speedMenuValue"
                Layout.preferredWidth: 44
                horizontalAlignment: Text.AlignHCenter
                text: (Math.round(root.speed * 100) / 100) + "\u00D7"
                textFormat: Text.PlainText
                font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontWeight: 600}).font
                color: root.speed !== 1 ? LoomkitTheme.tertiary : LoomkitTheme.primaryText
            }
            LoomkitIconButton {
                objectName: "fasterButton"
                buttonSize: 28
                borderRadius: 14
                borderWidth: 1
                borderColor: LoomkitTheme.alternate
                iconName: "add"
                iconSize: 18
                iconColor: root.speed < 1.5 - 1e-6 ? LoomkitTheme.primaryText : LoomkitTheme.secondaryText
                enabled: root.player !== null && root.speed < 1.5 - 1e-6
                focusPolicy: Qt.NoFocus
                pressAction: function () { root.player.stepSpeed(1) }
            }
        }
    }

    MenuItem {
        id: normalSpeed
        objectName: "normalSpeedMenuItem"
        text: "Normal speed"
        enabled: root.player !== null && root.speed !== 1
        onTriggered: root.player.speed = 1
        contentItem: Text {
            text: normalSpeed.text
            textFormat: Text.PlainText
            font: LoomkitTheme.bodyMedium.font
            color: normalSpeed.enabled ? LoomkitTheme.primaryText : LoomkitTheme.secondaryText
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 4
            color: normalSpeed.highlighted ? LoomkitTheme.alternate : "transparent"
        }
    }

    MenuSeparator {
        contentItem: Rectangle {
            implicitHeight: 1
            color: LoomkitTheme.alternate
        }
    }

    MenuItem {
        id: newVersion
        objectName: "uploadNewVersionItem"
        text: "Upload new version"
        enabled: root.versions !== null && !root.versions.uploading
        onTriggered: root.versions.uploadNewVersion()
        contentItem: Text {
            text: newVersion.text
            textFormat: Text.PlainText
            font: LoomkitTheme.bodyMedium.font
            color: newVersion.enabled ? LoomkitTheme.primaryText : LoomkitTheme.secondaryText
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 4
            color: newVersion.highlighted ? LoomkitTheme.alternate : "transparent"
        }
    }
}
