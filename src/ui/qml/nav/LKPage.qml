import QtQuick
import Tunecrate

// One page of the router's stack. Only the top page is drawn; the pages under
// it keep their state. A page with a transition fades in over its duration.
FocusScope {
    id: root

    required property int index
    required property int pageKey
    required property string name
    required property string location
    required property url source
    required property bool hasTransition
    required property int transitionType
    required property int transitionDuration
    required property var parameters

    readonly property bool isTop: index === LKRouter.pages.count - 1
    readonly property Item page: loader.item

    objectName: "page:" + name
    visible: isTop
    enabled: isTop
    focus: isTop

    NumberAnimation on opacity {
        running: root.hasTransition && root.transitionType === 0
        from: 0
        to: 1
        duration: root.transitionDuration
    }

    SplashWidget {
        anchors.fill: parent
        visible: AppStateNotifier.loading
    }

    Loader {
        id: loader
        anchors.fill: parent
        active: !AppStateNotifier.loading
        focus: true
        source: root.source
        // The Loader is a focus scope: the page it loads must hold its focus
        // for the page's own focused field to get the keyboard.
        onLoaded: item.focus = true
    }
}
