import QtQuick
import QtTest
import Tunecrate

// The life cycle of a view and its model: built or handed down, initialised
// once, released with the view or with the parent's model.
TestCase {
    id: testCase
    name: "LoomkitModel"
    when: windowShown
    visible: true
    width: 400
    height: 400

    property int inits: 0
    property int disposals: 0

    Component {
        id: childModelComponent
        LoomkitModel {
            onInitializing: testCase.inits += 1
            onDisposing: testCase.disposals += 1
        }
    }

    // A screen model that owns a child model and a row collection.
    Component {
        id: parentModelComponent
        LoomkitModel {
            property alias child: child
            property alias rows: rows
            property bool childReadyAtInit: false
            onInitializing: childReadyAtInit = child.initialized
            LoomkitModel {
                id: child
                onInitializing: testCase.inits += 1
                onDisposing: testCase.disposals += 1
            }
            LoomkitDynamicModels {
                id: rows
                builder: childModelComponent
            }
        }
    }

    // A view that builds its own model unless one is handed down.
    Component {
        id: viewComponent
        Item {
            property alias model: viewState.model
            property alias viewState: viewState
            LoomkitViewState {
                id: viewState
                builder: childModelComponent
            }
        }
    }

    function init() {
        inits = 0
        disposals = 0
    }

    function test_viewBuildsItsModelAndDisposesItWhenItGoes() {
        const view = createTemporaryObject(viewComponent, testCase)
        const model = view.model
        verify(model !== null)
        verify(model.initialized)
        verify(model.disposeWithView)
        verify(!view.viewState.handedDown)
        compare(inits, 1)
        view.destroy()
        wait(0)
        compare(disposals, 1)
    }

    function test_handedDownModelIsNotInitialisedTwiceNorReleasedWithTheChildView() {
        const parentModel = createTemporaryObject(parentModelComponent, testCase)
        parentModel.attach()
        verify(parentModel.childReadyAtInit, "children are attached before the parent's own init")
        compare(inits, 1)

        const view = createTemporaryObject(viewComponent, testCase, { model: parentModel.child })
        verify(view.viewState.handedDown)
        compare(inits, 1, "attaching again does not run initModel")
        verify(!parentModel.child.disposeWithView)
        view.destroy()
        wait(0)
        compare(disposals, 0, "the child view's going does not release a handed-down model")

        parentModel.maybeDispose()
        compare(disposals, 1, "released with its parent's model")
        verify(parentModel.child.disposed)
    }

    function test_parentDisposalReleasesItsRowModels() {
        const parentModel = createTemporaryObject(parentModelComponent, testCase)
        parentModel.attach()
        const row = parentModel.rows.getModel("a", 0)
        row.disposeWithView = false
        parentModel.dispose()
        verify(row.disposed)
        compare(parentModel.rows.count, 0)
    }

    function test_disposeRunsOnce() {
        const model = createTemporaryObject(childModelComponent, testCase)
        model.attach()
        model.dispose()
        model.dispose()
        model.maybeDispose()
        compare(disposals, 1)
        model.attach()
        compare(inits, 1, "a disposed model is not initialised again")
    }

    function test_updateCallbackOnlyWithNotifyOnChange() {
        const model = createTemporaryObject(childModelComponent, testCase)
        let updates = 0
        compare(model.setOnUpdate(function () { updates += 1 }), model)
        model.notifyUpdate()
        compare(updates, 0, "notifyOnChange is false: the parent is not told")
        model.setOnUpdate(function () { updates += 1 }, true)
        model.notifyUpdate()
        compare(updates, 1)
    }

    function test_safeSetStateDropsChangesForAGoneView() {
        const view = createTemporaryObject(viewComponent, testCase)
        let applied = 0
        verify(Loomkit.safeSetState(view, function () { applied += 1 }))
        view.viewState.safeSetState(function () { applied += 1 })
        compare(applied, 2)

        const captured = view
        view.destroy()
        wait(0)
        verify(!Loomkit.isAlive(captured))
        verify(!Loomkit.safeSetState(captured, function () { applied += 1 }))
        compare(applied, 2)
    }

    function test_asValidatorBindsTheContext() {
        const context = { field: "Email" }
        const validator = Loomkit.asValidator(function (ctx, text) {
            return text === "" ? ctx.field + " required!" : null
        }, context)
        compare(validator(""), "Email required!")
        compare(validator("a@b.c"), null)
        compare(Loomkit.asValidator(undefined, context), undefined)
    }

    Component {
        id: infoComponent
        AnimationInfo {}
    }

    function test_setupAnimationsMakesControllersForActionTriggeredOnes() {
        const onLoad = createTemporaryObject(infoComponent, testCase, { trigger: AnimationTrigger.OnPageLoad })
        const onAction = createTemporaryObject(infoComponent, testCase,
                                               { trigger: AnimationTrigger.OnActionTrigger })
        Loomkit.setupAnimations([onLoad, onAction])
        compare(onLoad.controller, null)
        verify(onAction.controller !== null)
    }
}
