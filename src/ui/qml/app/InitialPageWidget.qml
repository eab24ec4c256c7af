import QtQuick
import Tunecrate

// The page of "/" and of unknown locations: the main screen for a signed-in
// user, the sign-in screen otherwise.
//
// The choice follows the notifier's notifications, not every user event: a
// screen that signs in or out itself (it tells the notifier first) stays
// until it navigates, so that it lands where it means to ("/tunecrate" after
// a sign-in, "/signin" with a fade after a log-out).
Loader {
    id: root
    objectName: "initialPage"
    focus: true

    property bool showMainScreen: AppStateNotifier.loggedIn

    // Break the binding: from now on only notifications change the page.
    Component.onCompleted: showMainScreen = AppStateNotifier.loggedIn

    Connections {
        target: AppStateNotifier
        function onNotified() {
            root.showMainScreen = AppStateNotifier.loggedIn
        }
    }

    sourceComponent: showMainScreen ? mainScreen : signInScreen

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
