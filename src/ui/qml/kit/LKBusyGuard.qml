import QtQuick

// The busy guard of the kit's buttons. run(action) starts `action` unless
// the previous one still runs: busy turns true, the action is called, and
// busy turns false when it ends: at once for a plain function, when the
// returned promise (any object with a `then` function) settles otherwise.
// A failure clears busy too and passes on unchanged (a thrown error is
// rethrown; a rejected promise stays rejected). When the guard (and the
// button it belongs to) is gone by then, nothing is touched.
QtObject {
    id: guard

    property bool busy: false

    // Returns whether the action was started.
    function run(action) {
        if (guard.busy || typeof action !== "function")
            return false
        guard.busy = true
        const self = guard
        let result
        try {
            result = action()
        } catch (e) {
            self.busy = false
            throw e
        }
        if (result && typeof result.then === "function") {
            // Writing to a destroyed object is a no-op, so a guard that left
            // the screen meanwhile is simply not touched.
            result.then(function () {
                self.busy = false
            }, function (e) {
                self.busy = false
                throw e
            })
        } else {
            self.busy = false
        }
        return true
    }
}
