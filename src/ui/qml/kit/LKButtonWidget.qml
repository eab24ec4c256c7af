import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tunecrate

// The kit's push button with a busy guard.
//
// - `pressAction`: a function, called on a press (AbstractButton already has an
//   `action` property). While the promise it returns
//   (if any) is pending the button is busy: further presses are ignored and,
//   with showBusyIndicator, a 23 × 23 spinner replaces the label. Without an
//   action the button is disabled and takes the options' disabled colours.
// - `text`: the label; none when options.textStyle.fontSize is 0.
// - `leadingIcon`: an optional component drawn before the label. With an icon
//   and no label the button is a bordered box holding the icon only.
// - `options`: LKButtonOptions (size, colours, padding, radius, outline).
//
// The label is one line in the options' text style; it shrinks in steps of 1
// down to 12 pixels to fit and then ends with an ellipsis. There is no
// pressed or hover overlay.
AbstractButton {
    id: root

    property var pressAction: null
    property LKButtonOptions options: LKButtonOptions {}
    property Component leadingIcon: null
    property bool showBusyIndicator: true

    readonly property bool busy: guard.busy
    readonly property bool hasLabel: options.textStyle.fontSize !== 0
    readonly property bool hasIcon: leadingIcon !== null
    // While the spinner shows, the button takes the plain raised form: no
    // icon. Busy without a spinner, it looks as when idle.
    readonly property bool showingIcon: hasIcon && !showingSpinner
    readonly property bool iconOnly: showingIcon && !hasLabel
    readonly property bool showingSpinner: busy && showBusyIndicator
    readonly property color labelColor: !enabled && options.disabledTextColor !== undefined
                                        ? options.disabledTextColor
                                        : (options.textStyle.hasColor ? options.textStyle.color : "white")
    readonly property color fillColor: !enabled && options.disabledColor !== undefined
                                       ? options.disabledColor : options.color
    readonly property bool fullWidth: options.width === Infinity

    // Presses the button from code: the same guard as a click.
    function press() {
        return guard.run(root.pressAction)
    }

    enabled: typeof pressAction === "function"
    hoverEnabled: false
    focusPolicy: Qt.StrongFocus
    padding: 0
    leftPadding: iconOnly ? 0 : options.paddingLeft
    rightPadding: iconOnly ? 0 : options.paddingRight
    topPadding: iconOnly ? 0 : options.paddingTop
    bottomPadding: iconOnly ? 0 : options.paddingBottom

    implicitHeight: options.height
    implicitWidth: isFinite(options.width) ? options.width
                                           : leftPadding + rightPadding + content.implicitWidth
    width: fullWidth && parent ? parent.width : implicitWidth
    Layout.fillWidth: fullWidth

    onClicked: guard.run(root.pressAction)

    LKBusyGuard {
        id: guard
    }

    TextMetrics {
        id: labelMetrics
        font: root.options.textStyle.font
        text: root.hasLabel ? root.text : ""
    }

    background: Rectangle {
        color: root.iconOnly ? "transparent" : root.fillColor
        radius: root.options.borderRadius
        border.width: root.options.borderColor !== undefined ? root.options.borderWidth : 0
        border.color: root.options.borderColor !== undefined ? root.options.borderColor : "transparent"
    }

    contentItem: Item {
        id: content

        implicitHeight: root.options.height
        implicitWidth: {
            if (root.showingSpinner)
                return Math.max(23, labelMetrics.advanceWidth)
            if (root.iconOnly)
                return iconBox.implicitWidth
            return (root.showingIcon ? iconBox.implicitWidth : 0) + (root.hasLabel ? label.implicitWidth : 0)
        }

        CustomCircularProgressIndicator {
            id: spinner
            objectName: "spinner"
            visible: root.showingSpinner
            width: 23
            height: 23
            anchors.centerIn: parent
            color: root.labelColor
        }

        Row {
            id: row
            visible: !root.showingSpinner
            anchors.centerIn: parent
            width: Math.min(implicitWidth, content.width)
            height: parent.height

            Item {
                id: iconBox
                objectName: "leadingIcon"
                visible: root.showingIcon
                implicitWidth: root.options.iconPaddingStart + (iconLoader.item ? iconLoader.item.implicitWidth : 0)
                               + root.options.iconPaddingEnd
                width: implicitWidth
                height: parent.height

                Loader {
                    id: iconLoader
                    sourceComponent: root.leadingIcon
                    x: root.options.iconPaddingStart
                    y: root.options.iconPaddingTop
                       + (parent.height - root.options.iconPaddingTop - root.options.iconPaddingBottom
                          - (item ? item.implicitHeight : 0)) / 2
                }
            }

            Text {
                id: label
                objectName: "label"
                textFormat: Text.PlainText
                visible: root.hasLabel && !root.iconOnly
                text: root.hasLabel ? root.text : ""
                width: Math.min(implicitWidth, content.width - (root.showingIcon ? iconBox.width : 0))
                height: parent.height
                font: root.options.textStyle.font
                color: root.labelColor
                lineHeight: root.options.textStyle.lineHeight > 0 ? root.options.textStyle.lineHeight : 1
                maximumLineCount: 1
                elide: Text.ElideRight
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 12
                verticalAlignment: Text.AlignVCenter
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }
}
