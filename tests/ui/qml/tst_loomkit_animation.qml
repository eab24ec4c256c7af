import QtQuick
import QtTest
import Tunecrate

// AnimationInfo and LoomkitAnimated: page-load animations play once by
// themselves; action-triggered ones wait for their screen.
TestCase {
    id: testCase
    name: "LoomkitAnimation"
    when: windowShown
    visible: true
    width: 400
    height: 400

    property int builds: 0

    Component {
        id: pageLoadComponent
        LoomkitAnimated {
            width: 50
            height: 50
            info: AnimationInfo {
                id: info
                trigger: AnimationTrigger.OnPageLoad
                effectsBuilder: function () {
                    testCase.builds += 1
                    return [{ begin: 0, end: -0.025, duration: 100, easing: Easing.InOutQuad }]
                }
            }
            Rectangle { width: 50; height: 50 }
        }
    }

    Component {
        id: actionComponent
        LoomkitAnimated {
            width: 50
            height: 50
            info: AnimationInfo {
                trigger: AnimationTrigger.OnActionTrigger
                effects: [{ begin: 0, end: -1, duration: 100, easing: Easing.Linear }]
            }
            LKIcon { name: "replay"; size: 50 }
        }
    }

    function init() {
        builds = 0
    }

    function test_pageLoadAnimationPlaysOnceByItself() {
        const view = createTemporaryObject(pageLoadComponent, testCase)
        const controller = view.controller
        verify(controller)
        compare(builds, 1)
        tryCompare(controller, "running", false, 2000)
        fuzzyCompare(controller.turns, -0.025, 1e-9)
        compare(view.info.effects.length, 1)
        compare(builds, 1, "the effects are built once and kept")
    }

    function test_actionAnimationWaitsForItsScreen() {
        const view = createTemporaryObject(actionComponent, testCase)
        const controller = view.controller
        verify(controller)
        wait(150)
        verify(!controller.running)
        compare(controller.turns, 0)
        controller.repeat()
        verify(controller.running)
        wait(250)
        verify(controller.running, "repeats until stopped")
        controller.stop()
        verify(!controller.running)
        controller.reset()
        compare(controller.turns, 0)
    }
}
