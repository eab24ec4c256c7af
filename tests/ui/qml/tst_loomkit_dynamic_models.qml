import QtQuick
import QtTest
import Tunecrate

// LoomkitDynamicModels: keyed row models kept for the keys requested in a
// frame and dropped after a frame that did not request them.
TestCase {
    id: testCase
    name: "LoomkitDynamicModels"
    when: windowShown
    visible: true
    width: 400
    height: 400

    // Notes of the row models disposed so far (a dropped model may be
    // deleted right after its disposal, so the test cannot ask it).
    property var disposedNotes: []

    Component {
        id: rowModelComponent
        LoomkitModel {
            property string note: ""
            onDisposing: testCase.disposedNotes.push(note)
        }
    }

    Component {
        id: modelsComponent
        LoomkitDynamicModels {
            builder: rowModelComponent
        }
    }

    // A row view that is handed its model by the list, as the track rows are.
    Component {
        id: rowViewComponent
        Item {
            property alias model: viewState.model
            LoomkitViewState {
                id: viewState
            }
        }
    }

    // A list that asks for every row's model in one pass whenever its rows
    // change, and hands each model to its row view.
    Component {
        id: listComponent
        Column {
            id: list
            property var rows: []
            property LoomkitDynamicModels models
            Repeater {
                model: list.rows
                delegate: Item {
                    required property var modelData
                    required property int index
                    property alias rowModel: viewState.model
                    objectName: "row_" + modelData
                    width: 10
                    height: 10
                    LoomkitViewState {
                        id: viewState
                        model: list.models ? list.models.getModel(modelData, index) : null
                    }
                }
            }
        }
    }

    function init() {
        disposedNotes = []
    }

    function createModels() {
        const models = createTemporaryObject(modelsComponent, testCase)
        verify(models)
        return models
    }

    function test_sameKeyInOneFrameSharesOneModelAndKeepsTheLaterIndex() {
        const models = createModels()
        const first = models.getModel("track-1", 0)
        const second = models.getModel("track-1", 3)
        verify(first !== null)
        verify(first === second)
        compare(models.indexOf("track-1"), 3)
        compare(models.count, 1)
    }

    function test_keyNotRequestedInAFrameLosesItsModelAfterIt() {
        const models = createModels()
        const a = models.getModel("a", 0)
        const b = models.getModel("b", 1)
        b.note = "typed into row b"
        models.endFrame()
        compare(models.count, 2)

        models.getModel("a", 0)
        verify(models.frameOpen)
        compare(models.count, 2, "nothing is removed during the frame")
        models.endFrame()
        compare(models.keys, ["a"])
        compare(models.indexOf("b"), -1)
        verify(b.disposed, "the dropped model was given maybeDispose")
        verify(!a.disposed)

        const freshB = models.getModel("b", 1)
        verify(freshB !== b)
        compare(freshB.note, "", "a later request builds a fresh model")
    }

    function test_cleanUpRunsByItselfAfterTheFrame() {
        const models = createModels()
        models.getModel("a", 0)
        models.getModel("b", 1)
        verify(models.frameOpen)
        tryCompare(models, "frameOpen", false)
        models.getModel("b", 0)
        tryCompare(models, "frameOpen", false)
        compare(models.keys, ["b"])
    }

    function test_frameWithoutRequestsRemovesNothing() {
        const models = createModels()
        models.getModel("a", 0)
        models.getModel("b", 1)
        tryCompare(models, "frameOpen", false)
        wait(50)
        models.endFrame()
        compare(models.keys, ["a", "b"])
    }

    function test_releaseDisposesEveryModelWhateverItsFlag() {
        const models = createModels()
        const a = models.getModel("a", 0)
        const b = models.getModel("b", 1)
        a.disposeWithView = false
        models.release()
        verify(a.disposed)
        verify(b.disposed)
        compare(models.count, 0)
        verify(!models.frameOpen)
    }

    function test_listRowsKeepTheirModelsAcrossARebuild() {
        const models = createModels()
        const list = createTemporaryObject(listComponent, testCase, { models: models })
        list.rows = ["a", "b", "c"]
        tryCompare(models, "frameOpen", false)
        const rowA = findChild(list, "row_a")
        const modelA = rowA.rowModel
        findChild(list, "row_b").rowModel.note = "b"
        modelA.note = "kept"
        verify(modelA.initialized, "the row view attached its model")

        list.rows = ["c", "a"]
        tryCompare(models, "frameOpen", false)
        compare(Array.from(models.keys).sort(), ["a", "c"])
        compare(models.indexOf("a"), 1)
        compare(findChild(list, "row_a").rowModel, modelA)
        compare(modelA.note, "kept")
        verify(!modelA.disposed)
        tryCompare(testCase, "disposedNotes", ["b"])
    }

    function test_modelDroppedUnderALiveRowIsDisposedWhenTheRowGoes() {
        const models = createModels()
        const a = models.getModel("a", 0)
        a.note = "a"
        models.endFrame()
        const row = createTemporaryObject(rowViewComponent, testCase, { model: a })
        verify(a.initialized)
        verify(!a.disposeWithView, "a handed-down model is not the row's to dispose")

        // A pass that lays out other rows only.
        models.getModel("b", 0)
        models.endFrame()
        compare(models.keys, ["b"])
        verify(!a.disposed, "not disposed while its row still shows it")
        compare(disposedNotes, [])
        compare(row.model, a)

        row.destroy()
        tryCompare(testCase, "disposedNotes", ["a"])
    }
}
