import QtQuick
import Tunecrate

// The page of "/" and of unknown locations: the main screen for a signed-in
// user, the sign-in screen otherwise.
Loader {
    id: root
    objectName: "initialPage"
    focus: true
    sourceComponent: AppStateNotifier.loggedIn ? mainScreen : signInScreen

    Component {
        id: mainScreen
        TunecrateWidget {
            focus: true
        }
    }
    Component {
        id: signInScreen
        SignInWidget {
            focus: true
        }
    }
}
