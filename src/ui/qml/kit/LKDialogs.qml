pragma Singleton
import QtQuick
import Tunecrate

// Opens the kit's modal dialogs (LKDialog) over the window the user works in.
//
//     LKDialogs.open(component, {setPath: path}, {dismissible: true})
//         .then(function (result) { ... })
//
// - component: a Component (or Qt.createComponent result) of the content; its
//   root may declare `property LKDialog dialog` to close the dialog with
//   `dialog.done(result)`.
// - properties: the content's initial properties.
// - options: dismissible (default true: a tap on the barrier closes the
//   dialog with no result). Every dialog dims the window with the theme's
//   barrier, following the theme in force (one look per theme); there is
//   no colour of a dialog's own.
//
// Returns a promise resolved with the dialog's result (undefined for none)
// once the dialog has closed and been destroyed; rejected when the content
// cannot be made or no window is open.
QtObject {
    id: dialogs

    readonly property Component dialogComponent: Component {
        LKDialog {}
    }

    function open(component, properties, options) {
        const settings = options || {}
        return new Promise(function (resolve, reject) {
            const host = LKDialogHost.hostItem()
            if (!host || !component) {
                reject(new Error(host ? "No dialog content was given." : "No window is open."))
                return
            }
            const initial = {dismissible: settings.dismissible === undefined ? true : !!settings.dismissible}
            const dialog = dialogs.dialogComponent.createObject(host, initial)
            dialog.barrierColor = Qt.binding(function () { return LoomkitTheme.barrierColorDefault })
            const content = component.createObject(dialog.contentItem, properties || {})
            if (!content) {
                dialog.destroy()
                reject(new Error("The dialog content could not be made: " + component.errorString()))
                return
            }
            dialog.setContent(content)
            dialog.released.connect(function (result) { resolve(result) })
            dialog.open()
        })
    }
}
