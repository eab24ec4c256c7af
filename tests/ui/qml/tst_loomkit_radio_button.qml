import QtQuick
import QtTest
import Tunecrate

// LoomkitRadioButton with its FormFieldController: taps, changes from code,
// the placeholder option and the selected look.
TestCase {
    id: testCase
    name: "LoomkitRadioButton"
    when: windowShown
    visible: true
    width: 400
    height: 400

    Component {
        id: radioComponent
        LoomkitRadioButton {
            property var received: []
            options: ["Loop Playlist", "Loop Track", "Play Once"]
            optionHeight: 32
            controller: FormFieldController { initialValue: "Loop Playlist" }
            textStyle: LoomkitTheme.override(LoomkitTheme.bodyMedium, { fontWeight: 400 })
            selectedTextStyle: LoomkitTheme.override(LoomkitTheme.bodyMedium, { fontWeight: 700 })
            inactiveRadioButtonColor: "#95A1AC"
            onChanged: function (value) { received.push(value) }
        }
    }

    function createRadio(props) {
        const radio = createTemporaryObject(radioComponent, testCase, props || {})
        verify(radio)
        waitForRendering(radio)
        return radio
    }

    function option(radio, index) {
        const item = findChild(radio, "option_" + index)
        verify(item, "option " + index)
        return item
    }

    function test_optionsStandOneUnderAnother() {
        const radio = createRadio()
        for (let i = 0; i < 3; ++i) {
            compare(option(radio, i).height, 32)
            compare(option(radio, i).y, 32 * i)
            compare(findChild(option(radio, i), "label").text, radio.options[i])
        }
        verify(option(radio, 0).selected)
    }

    function test_tappingAnOptionSelectsItAndCallsBack() {
        const radio = createRadio()
        mouseClick(option(radio, 2))
        compare(radio.controller.value, "Play Once")
        compare(radio.received, ["Play Once"])
        verify(option(radio, 2).selected)
        verify(!option(radio, 0).selected)
    }

    function test_tappingTheSelectedOptionKeepsItAndCallsNothing() {
        const radio = createRadio()
        mouseClick(option(radio, 0))
        compare(radio.controller.value, "Loop Playlist")
        compare(radio.received, [])
    }

    function test_toggleableClearsTheSelectedOption() {
        const radio = createRadio({ toggleable: true })
        mouseClick(option(radio, 0))
        compare(radio.controller.value, undefined)
        compare(radio.received.length, 1)
    }

    function test_valueSetFromCodeCallsBackOncePerChange() {
        const radio = createRadio()
        radio.controller.value = "Loop Track"
        radio.controller.value = "Loop Track"
        radio.controller.value = "Play Once"
        compare(radio.received, ["Loop Track", "Play Once"])
        verify(option(radio, 2).selected)
    }

    function test_emptyOptionListShowsThePlaceholder() {
        const radio = createRadio({ options: [] })
        compare(radio.effectiveOptions, ["[Option]"])
        compare(findChild(option(radio, 0), "label").text, "[Option]")
        verify(findChild(radio, "option_1") === null)
    }

    function test_selectedOptionTakesTheSelectedStyleAndColour() {
        const radio = createRadio()
        const selectedLabel = findChild(option(radio, 0), "label")
        const otherLabel = findChild(option(radio, 1), "label")
        compare(selectedLabel.font.weight, 700)
        compare(otherLabel.font.weight, 400)
        const selectedCircle = findChild(option(radio, 0), "circle").children[0]
        const otherCircle = findChild(option(radio, 1), "circle").children[0]
        compare(selectedCircle.border.color, Qt.color("#6D5FED"))
        compare(otherCircle.border.color, Qt.color("#95A1AC"))
    }

    function test_listenerGoesWithTheControl() {
        const radio = createRadio()
        const shared = radio.controller
        const received = radio.received
        radio.destroy()
        wait(0)
        shared.value = "Loop Track"
        compare(received, [], "a control that has gone is not called")
    }
}
