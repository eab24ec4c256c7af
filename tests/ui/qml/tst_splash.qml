import QtQuick
import QtTest
import Tunecrate

// The splash: the secondary background with the app's icon, 50 pixels wide,
// in its centre; a source that cannot be read leaves the background alone.
TestCase {
    id: testCase
    name: "Splash"
    when: windowShown
    visible: true
    width: 200
    height: 200

    Component {
        id: splashComponent
        SplashWidget { width: 200; height: 200 }
    }

    function near(color, expected) {
        return Math.abs(color.r - expected.r) < 0.03 && Math.abs(color.g - expected.g) < 0.03
            && Math.abs(color.b - expected.b) < 0.03
    }

    function test_iconInTheCentre_data() {
        const icon = Qt.color("#6D5FED")
        const background = LoomkitTheme.secondaryBackground
        return [
            // Inside the icon's rounded square, clear of its white glyph.
            { tag: "icon, left edge", x: 79, y: 100, color: icon },
            { tag: "icon, top edge", x: 100, y: 79, color: icon },
            // Outside the 50 pixels, and the icon's transparent corner.
            { tag: "background beside", x: 70, y: 100, color: background },
            { tag: "background above", x: 100, y: 70, color: background },
            { tag: "transparent corner", x: 75, y: 75, color: background },
        ]
    }

    function test_iconInTheCentre(data) {
        const splash = createTemporaryObject(splashComponent, testCase)
        waitForRendering(splash)
        const pixel = grabImage(splash).pixel(data.x, data.y)
        verify(near(pixel, data.color), "pixel " + pixel + ", expected " + data.color)
    }

    function test_unreadableSourceDrawsNothing() {
        const splash = createTemporaryObject(splashComponent, testCase)
        splash.children[0].source = "qrc:/assets/images/no-such-icon.png"
        waitForRendering(splash)
        const pixel = grabImage(splash).pixel(79, 100)
        verify(near(pixel, LoomkitTheme.secondaryBackground), "pixel " + pixel)
    }
}
