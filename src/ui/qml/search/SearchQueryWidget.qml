import QtQuick
import Tunecrate

// An invisible query component of the search popup: it runs its model's
// search (sets, playlists or tracks) once, as soon as it is made, so the
// search service works while the popup draws its first frame; the answer
// always comes later. It draws nothing and takes no space.
Item {
    id: root

    required property SearchQueryModel model

    width: 0
    height: 0

    Component.onCompleted: {
        if (root.model)
            root.model.run()
    }
}
