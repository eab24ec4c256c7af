import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tunecrate

// The settings drawer: the account, the autoplay mode and "Match loudness",
// the theme, help,
// log out, the product's address and the version. Its content exists only while it is
// open and a user is signed in.
Drawer {
    id: root
    objectName: "settingsDrawer"

    property TunecrateModel tunecrate: null

    edge: Qt.LeftEdge
    Overlay.modal: LKBarrier {}
    width: 300
    height: parent ? parent.height : 0
    padding: 0
    background: Rectangle {
        color: LoomkitTheme.alternate
    }

    contentItem: Loader {
        id: content
        active: (root.visible || root.opened) && AppStateNotifier.loggedIn && root.tunecrate !== null
        sourceComponent: Item {
            LiveDocument {
                id: user
                path: AppStateNotifier.userUid !== "" ? "users/" + AppStateNotifier.userUid : ""
            }

            CustomCircularProgressIndicator {
                visible: !user.loaded
                anchors.centerIn: parent
                width: 50
                height: 50
                color: LoomkitTheme.tertiary
            }

            // The column scrolls when the window is too short for it; when
            // it fits, the foot stands at the bottom of the drawer.
            // Its scroll bar stands in the drawer's margin, clear of the
            // controls, and only while there is something to scroll.
            Flickable {
                id: scroller
                objectName: "settingsDrawerScroller"
                visible: user.loaded
                anchors.fill: parent
                contentWidth: width
                contentHeight: column.implicitHeight + 50
                boundsBehavior: Flickable.StopAtBounds
                interactive: contentHeight > height
                clip: interactive
                ScrollBar.vertical: LKScrollBar {
                    visible: scroller.interactive
                }

                ColumnLayout {
                    id: column
                    x: 25
                    y: 25
                    width: scroller.width - 50
                    height: Math.max(implicitHeight, scroller.height - 50)
                    spacing: 15

                    Item { Layout.preferredHeight: 20 - parent.spacing }

                    RowLayout {
                        Layout.fillWidth: true
                        Text {
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            text: "Settings"
                            font: LoomkitTheme.override(LoomkitTheme.titleLarge, {
                                fontFamily: "Manrope", fontSize: 16, fontWeight: 600}).font
                            color: LoomkitTheme.secondaryText
                        }
                        LKIcon {
                            objectName: "closeDrawerButton"
                            name: "close"
                            size: 25
                            color: LoomkitTheme.secondaryText
                            TapHandler { onTapped: root.close() }
                        }
                    }

                    DrawerDivider {}

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        LKIcon {
                            Layout.alignment: Qt.AlignTop
                            name: "person"
                            size: 20
                            color: LoomkitTheme.secondaryText
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2.5
                            LKUserText {
                                objectName: "drawerDisplayName"
                                Layout.fillWidth: true
                                text: Loomkit.textField(user.fields, "display_name")
                                font: LoomkitTheme.override(LoomkitTheme.bodyLarge, {
                                    fontFamily: "Plus Jakarta Sans", fontSize: 16, fontWeight: 600}).font
                                color: LoomkitTheme.primaryText
                            }
                            LKUserText {
                                objectName: "drawerEmail"
                                Layout.fillWidth: true
                                text: Loomkit.textField(user.fields, "email") !== "" ? Loomkit.textField(user.fields, "email") : AppStateNotifier.userEmail
                                font: LoomkitTheme.override(LoomkitTheme.labelSmall, {
                                    fontFamily: "Plus Jakarta Sans", fontSize: 12, fontWeight: 400}).font
                                color: LoomkitTheme.secondaryText
                            }
                            Text {
                                objectName: "manageAccountLink"
                                textFormat: Text.PlainText
                                visible: AppSettings.webAddress !== ""
                                Layout.topMargin: 10 - 2.5
                                text: "Manage Account"
                                font: LoomkitTheme.override(LoomkitTheme.labelSmall, {
                                    fontFamily: "Plus Jakarta Sans", fontSize: 12, fontWeight: 600}).font
                                color: LoomkitTheme.secondaryText
                                HoverHandler { cursorShape: Qt.PointingHandCursor }
                                TapHandler { onTapped: AppSettings.open(AppSettings.webAddress) }
                            }
                        }
                    }

                    DrawerDivider {}

                    Text {
                        textFormat: Text.PlainText
                        text: "Playback"
                        font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {
                            fontFamily: "Manrope", fontWeight: 600}).font
                        color: LoomkitTheme.secondaryText
                    }

                    LoomkitRadioButton {
                        objectName: "autoplayOptions"
                        Layout.fillWidth: true
                        options: root.tunecrate.autoplayLabels
                        controller: root.tunecrate.ensureRadioButtonValueController()
                        optionHeight: 32
                        direction: Qt.Vertical
                        buttonPosition: LoomkitRadioButton.Left
                        radioButtonColor: "#6D5FED"
                        inactiveRadioButtonColor: LoomkitTheme.secondaryText
                        textStyle: LoomkitTheme.labelMedium
                        selectedTextStyle: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontSize: 12})
                        toggleable: false
                        onChanged: function (value) { root.tunecrate.chooseAutoplayLabel(String(value)) }
                    }

                    // Every track at -16 LUFS, its gain capped by its true
                    // peak; in force at once and kept under "lk_MatchLoudness".
                    Switch {
                        id: matchLoudness
                        objectName: "matchLoudnessSwitch"
                        Layout.fillWidth: true
                        padding: 0
                        spacing: 10
                        text: "Match loudness"
                        checked: AudioPlayback.matchLoudness
                        focusPolicy: Qt.NoFocus
                        onToggled: AudioPlayback.matchLoudness = checked
                        indicator: Rectangle {
                            objectName: "matchLoudnessTrack"
                            x: matchLoudness.width - width
                            anchors.verticalCenter: parent.verticalCenter
                            width: 34
                            height: 18
                            radius: 9
                            color: matchLoudness.checked ? "#6D5FED" : "transparent"
                            border.width: matchLoudness.checked ? 0 : 1.5
                            border.color: LoomkitTheme.secondaryText
                            Rectangle {
                                x: matchLoudness.checked ? parent.width - width - 3 : 3
                                anchors.verticalCenter: parent.verticalCenter
                                width: 12
                                height: 12
                                radius: 6
                                color: matchLoudness.checked ? "white" : LoomkitTheme.secondaryText
                                Behavior on x { NumberAnimation { duration: 120 } }
                            }
                        }
                        contentItem: Column {
                            rightPadding: matchLoudness.indicator.width + matchLoudness.spacing
                            spacing: 2
                            Text {
                                text: matchLoudness.text
                                textFormat: Text.PlainText
                                font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontSize: 12}).font
                                color: LoomkitTheme.primaryText
                            }
                            Text {
                                objectName: "matchLoudnessHint"
                                text: "Every track at \u221216 LUFS"
                                textFormat: Text.PlainText
                                font: LoomkitTheme.labelSmall.font
                                color: LoomkitTheme.secondaryText
                            }
                        }
                    }

                    DrawerDivider {}

                    Text {
                        textFormat: Text.PlainText
                        text: "Theme"
                        font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {
                            fontFamily: "Manrope", fontWeight: 600}).font
                        color: LoomkitTheme.secondaryText
                    }

                    // Light, Dark or System (the desktop's brightness), in force
                    // at once and kept under "__theme_mode__".
                    FormFieldController {
                        id: themeChoice
                        initialValue: MyApp.themeModeLabel
                    }
                    Connections {
                        target: MyApp
                        function onThemeModeLabelChanged() { themeChoice.value = MyApp.themeModeLabel }
                    }
                    LoomkitRadioButton {
                        objectName: "themeModeOptions"
                        Layout.fillWidth: true
                        options: MyApp.themeModeLabels
                        controller: themeChoice
                        optionHeight: 32
                        direction: Qt.Horizontal
                        buttonPosition: LoomkitRadioButton.Left
                        radioButtonColor: "#6D5FED"
                        inactiveRadioButtonColor: LoomkitTheme.secondaryText
                        textStyle: LoomkitTheme.labelMedium
                        selectedTextStyle: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontSize: 12})
                        toggleable: false
                        onChanged: function (value) { MyApp.chooseThemeMode(String(value)) }
                    }

                    DrawerDivider {}

                    DrawerAction {
                        objectName: "helpAction"
                        visible: AppSettings.helpAddress !== ""
                        icon: "help_outline"
                        text: "Help"
                        onTriggered: AppSettings.open(AppSettings.helpAddress)
                    }

                    DrawerDivider { visible: AppSettings.helpAddress !== "" }

                    DrawerAction {
                        objectName: "logOutAction"
                        icon: "logout"
                        text: "Log Out"
                        onTriggered: root.tunecrate.logOut()
                    }

                    DrawerDivider {}

                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        spacing: 0
                        Item { Layout.fillHeight: true }
                        LKUserText {
                            objectName: "drawerWebAddress"
                            visible: AppSettings.webAddress !== ""
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            text: AppSettings.webAddress
                            font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontFamily: "Manrope", fontSize: 12}).font
                            color: "#8095A1AC"
                            HoverHandler { cursorShape: Qt.PointingHandCursor }
                            TapHandler { onTapped: AppSettings.open(AppSettings.webAddress) }
                        }
                        Text {
                            objectName: "drawerVersion"
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            text: "v" + LKAppState.appVersion
                            font: LoomkitTheme.override(LoomkitTheme.bodyMedium, {fontFamily: "Manrope", fontSize: 12}).font
                            color: LoomkitTheme.secondaryText
                        }
                    }
                }
            }
        }
    }
}
