import QtQuick
import QtTest
import Tunecrate

// The snack bar: a new bar hides the shown one when asked to, otherwise it
// waits its turn; each bar shows for its own time.
TestCase {
    id: testCase
    name: "SnackBar"
    when: windowShown
    visible: true
    width: 600
    height: 400

    Component {
        id: snackBarComponent
        SnackBar {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
        }
    }

    property var view: null

    function init() {
        SnackBarController.clear()
        view = createTemporaryObject(snackBarComponent, testCase)
        verify(view)
    }

    function cleanup() {
        SnackBarController.clear()
    }

    function shownText() {
        return findChild(view, "snackBarText").text
    }

    function test_barShowsTextAndColoursAtTheBottom() {
        SnackBarController.show("Track is moved to Demos", LoomkitTheme.tertiary, 4000, true,
                                LoomkitTheme.primaryText)
        verify(SnackBarController.showing)
        compare(shownText(), "Track is moved to Demos")
        const bar = findChild(view, "snackBar")
        compare(bar.color, LoomkitTheme.tertiary)
        compare(findChild(view, "snackBarText").color, LoomkitTheme.primaryText)
        compare(view.y + view.height, testCase.height)
        tryCompare(bar, "opacity", 1)
    }

    function test_barWithoutColoursTakesTheDefaults() {
        SnackBarController.show("Password reset email sent")
        compare(findChild(view, "snackBar").color, view.defaultBackground)
        compare(findChild(view, "snackBarText").color, view.defaultTextColor)
        compare(SnackBarController.durationMs, 4000)
    }

    function test_newBarHidesTheShownOneWhenAsked() {
        SnackBarController.show("first", undefined, 10000, true)
        SnackBarController.show("Error: The supplied auth credential is incorrect, malformed or has expired",
                                undefined, 10000, true)
        compare(shownText(), "Error: The supplied auth credential is incorrect, malformed or has expired")
        compare(SnackBarController.queuedCount, 0)
    }

    function test_newBarWaitsForTheShownOneOtherwise() {
        SnackBarController.show("first", undefined, 300, true)
        SnackBarController.show("second", undefined, 300, false)
        compare(shownText(), "first")
        compare(SnackBarController.queuedCount, 1)
        tryCompare(SnackBarController, "text", "second", 2000)
        compare(shownText(), "second")
        tryCompare(SnackBarController, "showing", false, 2000)
        // Faded out, then hidden.
        tryVerify(function () { return !view.visible }, 2000)
        compare(findChild(view, "snackBar").opacity, 0)
    }

    function test_sameTextTwiceIsTwoBars() {
        SnackBarController.show("Email required!", undefined, 10000, true)
        const serial = SnackBarController.serial
        SnackBarController.show("Email required!", undefined, 10000, true)
        compare(SnackBarController.serial, serial + 1)
    }

    function test_clickHidesTheBar() {
        SnackBarController.show("Passwords don't match!", undefined, 10000, true)
        mouseClick(findChild(view, "snackBar"))
        verify(!SnackBarController.showing)
    }
}
