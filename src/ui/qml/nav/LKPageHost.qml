import QtQuick
import Tunecrate

// Shows the router's pages.
Item {
    id: root
    objectName: "pageHost"

    Repeater {
        id: rep
        model: LKRouter.pages
        delegate: LKPage {
            width: root.width
            height: root.height
        }
    }
}
