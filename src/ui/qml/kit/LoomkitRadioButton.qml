import QtQuick
import QtQuick.Layouts
import Tunecrate

// A list of options with radio circles; the selection lives in `controller`
// (a FormFieldController holding the selected text).
//
// Tapping an option sets the controller's value to that option; tapping the
// selected one keeps it (unless `toggleable`, which clears it). Every change
// of the controller's value, from a tap or from code, emits changed(value)
// once. An empty option list shows the single option "[Option]".
Item {
    id: root

    // Where the circle stands: before (Left) or after (Right) the label.
    enum RadioButtonPosition { Left, Right }

    property var options: []
    property FormFieldController controller: null
    property real optionHeight: 32
    // undefined: as wide as its content.
    property var optionWidth: undefined
    property lkTextStyle textStyle: LoomkitTheme.bodyMedium
    property lkTextStyle selectedTextStyle: LoomkitTheme.bodyMedium
    // Space between the circle and the label.
    property real textPadding: 0
    property int buttonPosition: LoomkitRadioButton.Left
    property int direction: Qt.Vertical
    property color radioButtonColor: "#6D5FED"
    property color inactiveRadioButtonColor: LoomkitTheme.secondaryText
    property bool toggleable: false
    property int horizontalAlignment: Qt.AlignLeft
    property int verticalAlignment: Qt.AlignTop

    readonly property var effectiveOptions: options && options.length > 0 ? options : ["[Option]"]
    readonly property var value: controller ? controller.value : undefined

    signal changed(var value)

    function select(option) {
        if (!controller)
            return
        if (controller.value === option) {
            if (toggleable)
                controller.value = undefined
            return
        }
        controller.value = option
    }

    implicitWidth: layout.implicitWidth
    implicitHeight: layout.implicitHeight

    Connections {
        target: root.controller
        function onValueChanged(value) {
            root.changed(value)
        }
    }

    GridLayout {
        id: layout
        flow: root.direction === Qt.Vertical ? GridLayout.TopToBottom : GridLayout.LeftToRight
        rows: root.direction === Qt.Vertical ? root.effectiveOptions.length : 1
        columns: root.direction === Qt.Vertical ? 1 : root.effectiveOptions.length
        rowSpacing: 0
        columnSpacing: 0
        anchors.left: root.horizontalAlignment === Qt.AlignLeft ? parent.left : undefined
        anchors.right: root.horizontalAlignment === Qt.AlignRight ? parent.right : undefined
        anchors.horizontalCenter: root.horizontalAlignment === Qt.AlignHCenter ? parent.horizontalCenter
                                                                                : undefined

        Repeater {
            id: repeater
            model: root.effectiveOptions

            delegate: Item {
                id: option
                objectName: "option_" + index
                required property var modelData
                required property int index
                readonly property bool selected: root.value === modelData

                Layout.preferredHeight: root.optionHeight
                Layout.preferredWidth: root.optionWidth !== undefined ? root.optionWidth : optionRow.implicitWidth
                Layout.alignment: root.horizontalAlignment | Qt.AlignVCenter
                implicitHeight: root.optionHeight
                implicitWidth: optionRow.implicitWidth

                Row {
                    id: optionRow
                    height: parent.height
                    layoutDirection: root.buttonPosition === LoomkitRadioButton.Right ? Qt.RightToLeft
                                                                                              : Qt.LeftToRight
                    spacing: root.textPadding

                    Item {
                        id: circleBox
                        objectName: "circle"
                        width: 40
                        height: parent.height

                        Rectangle {
                            anchors.centerIn: parent
                            width: 20
                            height: 20
                            radius: 10
                            color: "transparent"
                            border.width: 2
                            border.color: option.selected ? root.radioButtonColor : root.inactiveRadioButtonColor

                            Rectangle {
                                anchors.centerIn: parent
                                visible: option.selected
                                width: 10
                                height: 10
                                radius: 5
                                color: root.radioButtonColor
                            }
                        }
                    }

                    Text {
                        objectName: "label"
                        textFormat: Text.PlainText
                        height: parent.height
                        verticalAlignment: Text.AlignVCenter
                        text: String(option.modelData)
                        font: option.selected ? root.selectedTextStyle.font : root.textStyle.font
                        color: option.selected ? root.selectedTextStyle.color : root.textStyle.color
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.select(option.modelData)
                }
            }
        }
    }
}
