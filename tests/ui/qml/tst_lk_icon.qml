import QtQuick
import QtTest
import Tunecrate

// Icons come from the bundled Material Icons font by ligature name, and the
// Google mark draws at the size asked for.
TestCase {
    id: testCase
    name: "LKIcon"
    when: windowShown
    visible: true
    width: 200
    height: 200

    Component {
        id: iconComponent
        LKIcon { size: 30 }
    }

    Component {
        id: markComponent
        LKGoogleMark { size: 25 }
    }

    function test_ligatureNamesBecomeOneGlyph_data() {
        return ["add_circle", "drag_handle", "delete_sweep", "arrow_right_alt", "chevron_right",
                "help_outline", "logout", "play_circle_filled", "pause_circle_filled"]
            .map(function (name) { return { tag: name, name: name } })
    }

    function test_ligatureNamesBecomeOneGlyph(data) {
        const icon = createTemporaryObject(iconComponent, testCase, { name: data.name })
        compare(icon.font.family, "Material Icons")
        // Spelled out in letters the name would be several times wider.
        verify(icon.contentWidth <= 31, data.name + " is " + icon.contentWidth + " wide")
        verify(icon.contentWidth >= 20)
    }

    function test_googleMarkTakesItsSize() {
        const mark = createTemporaryObject(markComponent, testCase)
        compare(mark.implicitWidth, 25)
        compare(mark.implicitHeight, 25)
    }
}
