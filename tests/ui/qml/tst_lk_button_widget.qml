import QtQuick
import QtTest
import Tunecrate

// LKButtonWidget and LoomkitIconButton: the busy guard, the busy look, the
// disabled colours and the label-less and icon-only forms.
TestCase {
    id: testCase
    name: "LKButtonWidget"
    when: windowShown
    visible: true
    width: 600
    height: 400

    // An action whose promise the test settles: calls counts the starts.
    QtObject {
        id: pending
        property int calls: 0
        property var resolveLast: null
        property var rejectLast: null
        function action() {
            calls += 1
            return new Promise(function (resolve, reject) {
                pending.resolveLast = resolve
                pending.rejectLast = reject
            })
        }
        function reset() {
            calls = 0
            resolveLast = null
            rejectLast = null
        }
    }

    Component {
        id: buttonComponent
        LKButtonWidget {
            text: "Log In"
            options: LKButtonOptions {
                height: 40
                color: "#6D5FED"
                textStyle: LoomkitTheme.override(LoomkitTheme.titleSmall, {
                    fontFamily: "Manrope", color: "#FFFFFF", fontSize: 16, fontWeight: 600 })
            }
        }
    }

    Component {
        id: iconComponent
        LKIcon { name: "add_circle"; size: 20; color: "red" }
    }

    Component {
        id: iconButtonComponent
        LoomkitIconButton { iconName: "delete_sweep"; iconSize: 24 }
    }

    function init() {
        pending.reset()
    }

    function createButton(props) {
        const button = createTemporaryObject(buttonComponent, testCase, props || {})
        verify(button)
        return button
    }

    function test_secondPressWhileBusyStartsNothing() {
        const button = createButton({ pressAction: pending.action })
        mouseClick(button)
        compare(pending.calls, 1)
        verify(button.busy)
        mouseClick(button)
        mouseClick(button)
        compare(pending.calls, 1, "presses while the action runs are ignored")

        pending.resolveLast()
        tryCompare(button, "busy", false)
        mouseClick(button)
        compare(pending.calls, 2, "a press after the action ended starts it again")
    }

    function test_failedActionClearsBusy() {
        const button = createButton({ pressAction: pending.action })
        mouseClick(button)
        verify(button.busy)
        pending.rejectLast(new Error("offline"))
        tryCompare(button, "busy", false)
        mouseClick(button)
        compare(pending.calls, 2)
    }

    function test_throwingActionClearsBusyAndPassesTheErrorOn() {
        let thrown = null
        const button = createButton({ pressAction: function () { throw new Error("boom") } })
        try {
            button.press()
        } catch (e) {
            thrown = e
        }
        verify(thrown !== null && thrown.message === "boom")
        verify(!button.busy)
    }

    function test_plainFunctionIsDoneAtOnce() {
        let calls = 0
        const button = createButton({ pressAction: function () { calls += 1 } })
        mouseClick(button)
        mouseClick(button)
        compare(calls, 2)
        verify(!button.busy)
    }

    function test_buttonGoneBeforeTheActionEnds() {
        const button = createButton({ pressAction: pending.action })
        mouseClick(button)
        button.destroy()
        wait(0)
        // Settling after the button left the screen touches nothing.
        pending.resolveLast()
        wait(0)
        compare(pending.calls, 1)
    }

    function test_busyShowsSpinnerAndKeepsTheWidth() {
        const button = createButton({ pressAction: pending.action })
        const label = findChild(button, "label")
        const spinner = findChild(button, "spinner")
        verify(label.visible)
        verify(!spinner.visible)
        const idleWidth = button.width
        mouseClick(button)
        verify(spinner.visible)
        verify(!label.visible)
        compare(spinner.width, 23)
        compare(spinner.height, 23)
        compare(spinner.color, Qt.color("#FFFFFF"), "the spinner takes the label's colour")
        fuzzyCompare(button.width, idleWidth, 1, "the button keeps the label's width while busy")
        pending.resolveLast()
        tryCompare(label, "visible", true)
    }

    // Busy without its spinner (the "New Set" button while its dialog is
    // open), the button keeps its icon and label.
    function test_busyWithoutSpinnerKeepsTheIconAndLabel() {
        const button = createButton({ pressAction: pending.action, leadingIcon: iconComponent,
                                      showBusyIndicator: false })
        const icon = findChild(button, "leadingIcon")
        verify(icon.visible)
        mouseClick(button)
        verify(button.busy)
        verify(icon.visible, "the icon stays while the action runs")
        verify(findChild(button, "label").visible)
        verify(!findChild(button, "spinner").visible)
        pending.resolveLast()
        tryCompare(button, "busy", false)
        verify(icon.visible)
    }

    function test_withoutActionTheButtonIsDisabledInItsDisabledColours() {
        const button = createButton({})
        button.options.disabledColor = "#E0E3E7"
        button.options.disabledTextColor = "#57636C"
        verify(!button.enabled)
        compare(button.fillColor, Qt.color("#E0E3E7"))
        compare(findChild(button, "label").color, Qt.color("#57636C"))
        mouseClick(button)
        verify(!button.busy)

        button.pressAction = pending.action
        verify(button.enabled)
        compare(button.fillColor, Qt.color("#6D5FED"))
        compare(findChild(button, "label").color, Qt.color("#FFFFFF"))
    }

    function test_disabledWithoutDisabledColoursKeepsTheNormalOnes() {
        const button = createButton({})
        compare(button.fillColor, Qt.color("#6D5FED"))
        compare(button.labelColor, Qt.color("#FFFFFF"))
    }

    function test_labelColourDefaultsToWhite() {
        const button = createButton({ pressAction: pending.action })
        button.options.textStyle = LoomkitTheme.bodyMedium.withoutColor()
        compare(button.labelColor, Qt.color("white"))
    }

    function test_fontSizeZeroMeansNoLabel() {
        const button = createButton({ pressAction: pending.action })
        button.options.textStyle = LoomkitTheme.override(LoomkitTheme.bodyMedium, { fontSize: 0 })
        verify(!button.hasLabel)
        verify(!findChild(button, "label").visible)
    }

    function test_iconWithoutLabelTakesTheBorderedIconOnlyForm() {
        const button = createButton({ pressAction: pending.action, leadingIcon: iconComponent })
        button.options.textStyle = LoomkitTheme.override(LoomkitTheme.bodyMedium, { fontSize: 0 })
        button.options.borderColor = "#22282F"
        button.options.borderWidth = 2
        button.options.borderRadius = 8
        button.options.width = 50
        verify(button.iconOnly)
        compare(button.background.color, Qt.color("transparent"), "no fill in the icon-only form")
        compare(button.background.border.width, 2)
        compare(button.background.radius, 8)
        compare(button.width, 50)
        verify(!findChild(button, "label").visible)
        mouseClick(button)
        compare(pending.calls, 1)
    }

    function test_iconAndLabelStandSideBySide() {
        const withoutIcon = createButton({ pressAction: pending.action })
        const withIcon = createButton({ pressAction: pending.action, leadingIcon: iconComponent })
        withIcon.options.iconPaddingEnd = 8
        verify(!withIcon.iconOnly)
        verify(findChild(withIcon, "label").visible)
        fuzzyCompare(withIcon.implicitWidth, withoutIcon.implicitWidth + 20 + 8, 1)
    }

    function test_fullWidthFillsTheParent() {
        const button = createButton({ pressAction: pending.action })
        button.options.width = Infinity
        compare(button.width, testCase.width)
    }

    function test_longLabelShrinksThenElides() {
        const button = createButton({ pressAction: pending.action, text: "A rather long label that cannot fit" })
        button.options.width = 120
        const label = findChild(button, "label")
        verify(label.width <= 120)
        verify(label.truncated || label.fontInfo.pixelSize < 16)
        verify(label.fontInfo.pixelSize >= 12)
    }

    function test_iconButtonGuardsItsActionWithoutSpinner() {
        const button = createTemporaryObject(iconButtonComponent, testCase, { pressAction: pending.action })
        compare(button.width, 40)
        compare(button.height, 40)
        mouseClick(button)
        mouseClick(button)
        compare(pending.calls, 1)
        verify(button.busy)
        verify(button.enabled, "busy never disables the icon button")
        pending.resolveLast()
        tryCompare(button, "busy", false)
        mouseClick(button)
        compare(pending.calls, 2)
    }

    function test_iconButtonOutline() {
        const button = createTemporaryObject(iconButtonComponent, testCase, {
            borderRadius: 20, borderColor: "#95A1AC", borderWidth: 2 })
        compare(button.background.radius, 20)
        compare(button.background.border.color, Qt.color("#95A1AC"))
        compare(button.background.border.width, 2)
        const plain = createTemporaryObject(iconButtonComponent, testCase, {})
        compare(plain.background.border.width, 0)
        compare(plain.background.color, Qt.color("transparent"))
    }
}
