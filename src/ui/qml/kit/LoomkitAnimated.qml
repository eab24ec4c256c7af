import QtQuick
import Tunecrate

// Plays an AnimationInfo on its content (the view it wraps): with trigger
// OnPageLoad the effects play once as soon as it is on screen; with
// OnActionTrigger they wait for the owning screen to call
// info.controller.forward() / repeat() / stop(). The content turns about its
// centre by the controller's `turns`.
Item {
    id: root

    property AnimationInfo info: null
    default property alias content: holder.data
    readonly property var controller: info ? info.controller : null

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.fill: parent
        rotation: root.controller ? root.controller.turns * 360 : 0
    }

    Component.onCompleted: {
        if (!info)
            return
        const controller = info.createAnimation()
        if (info.trigger === AnimationTrigger.OnPageLoad)
            controller.forward()
    }
}
