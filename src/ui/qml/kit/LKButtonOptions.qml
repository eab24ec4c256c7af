import QtQuick
import Tunecrate

// The style of one LKButtonWidget. Colours that are optional are `undefined`
// when absent.
QtObject {
    // Font, size, weight and colour of the label. A fontSize of exactly 0
    // means the button has no label.
    property lkTextStyle textStyle: LoomkitTheme.titleSmall
    // Shadow depth; 0 in every use. Accepted for completeness: no shadow is
    // drawn (the app never raises a button).
    property real elevation: 0
    property real height: 40
    // NaN: as wide as the content; Infinity: the full width of the parent.
    property real width: NaN
    // Space between the button's edge and its content.
    property real paddingLeft: 0
    property real paddingTop: 0
    property real paddingRight: 0
    property real paddingBottom: 0
    // Background when enabled.
    property color color: "#6D5FED"
    // Background when the button has no action; undefined: `color`.
    property var disabledColor: undefined
    // Label colour when the button has no action; undefined: the normal one.
    property var disabledTextColor: undefined
    // Space around the leading icon.
    property real iconPaddingStart: 0
    property real iconPaddingEnd: 0
    property real iconPaddingTop: 0
    property real iconPaddingBottom: 0
    property real borderRadius: 0
    // The outline; undefined colour or width 0: no stroke.
    property var borderColor: undefined
    property real borderWidth: 0
}
