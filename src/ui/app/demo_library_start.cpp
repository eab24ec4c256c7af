/*
 * Starts the demo library load for the signed-in user and reports how it ended, in the snack bar,
 * in the log and to the caller. loadDemoLibraryForSignedInUser checks the user and the storage
 * first, then hands the work to loadDemoLibrary and selects the first playlist in its callback.
 * The command line path goes the same way: once demoLibraryRequested has found the option,
 * loadDemoLibraryOnSignIn calls that function the first time it sees each user.
 */
#include "demo_library_start.h"

#include "core/app/lk_app_state.h"
#include "core/app/service_locator.h"
#include "core/auth/firebase_auth_manager.h"
#include "core/demo/demo_library.h"
#include "snackbar/snack_bar_controller.h"
#include "theme/loomkit_theme.h"
#include "upload/upload_services.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QSet>

namespace tc::ui {

namespace {

Q_LOGGING_CATEGORY(lcDemo, "tunecrate.demo")

void showError(const QString& message) {
    SnackBarController::instance().show(
        message,
        QVariant::fromValue(LoomkitTheme::instance().error()),
        SnackBarController::kDefaultDurationMs,
        true,
        QVariant::fromValue(LoomkitTheme::instance().primaryText()));
}

// Answers the failure on the context's thread, after the call has returned.
void failLater(QObject* context, const Error& error, const std::function<void(Status)>& done) {
    // Qt drops the queued call if the context is destroyed first, and then neither the message nor
    // `done` comes. Both values are captured by copy because the caller's references may have
    // ended by the time it runs.
    QMetaObject::invokeMethod(
        context,
        [error, done] {
            showError(error.message);
            if (done)
                done(error);
        },
        Qt::QueuedConnection);
}

} // namespace

// Both early failures go through failLater, so a caller such as DemoLibraryModel::load has
// returned before its `done` runs. `done` may be empty, which is why it is tested before each
// call.
void loadDemoLibraryForSignedInUser(QObject* context,
                                    std::function<void(Status)> done,
                                    std::function<void(double)> progress) {
    FirebaseAuthManager* auth = FirebaseAuthManager::instance();
    const std::optional<DocumentReference> user =
        auth != nullptr ? auth->currentUserReference() : std::nullopt;
    if (!user) {
        failLater(
            context,
            Error{ErrorCode::Unauthenticated, QStringLiteral("Sign in to load the demo library.")},
            done);
        return;
    }
    const auto* services = ServiceLocator::instance().find<UploadServices>();
    // The services entry does not keep the storage alive, so finding the entry is not enough: the
    // storage it points to may already be gone.
    if (services == nullptr || services->storage.expired()) {
        failLater(context,
                  Error{ErrorCode::Unavailable,
                        QStringLiteral("The demo library could not be loaded: the file storage "
                                       "is not open.")},
                  done);
        return;
    }
    qCInfo(lcDemo).noquote() << "loading the demo library for" << user->id();
    loadDemoLibrary(
        auth->store(),
        services->storage,
        *user,
        context,
        [done = std::move(done)](Result<DemoLibraryLoaded> loaded) {
            if (!loaded) {
                qCWarning(lcDemo).noquote() << loaded.error().toString();
                showError(loaded.error().message);
                if (done)
                    done(loaded.error());
                return;
            }
            qCInfo(lcDemo).noquote()
                << (loaded->created ? "demo library created" : "demo library already there");
            // Reached for a new library and for one that was already there. Without a first
            // playlist the current selection stays as it is.
            if (loaded->firstPlaylist) {
                LKAppState& state = LKAppState::instance();
                state.setCurrentSelectedPlaylistDocID(loaded->firstPlaylist->id());
                // The setter alone does not notify the app state's listeners; this call does.
                state.update();
            }
            if (done)
                done(Done{});
        },
        std::move(progress));
}

bool demoLibraryRequested(const QStringList& arguments) {
    // Starts at 1 to skip the program name. "--data-dir x --demo" gives true: the folder at index
    // 2 is skipped and index 3 matches. "--data-dir --demo" gives false, because the second word
    // is taken as the folder.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--data-dir"))
            ++i; // its folder, whatever its name
        else if (arguments.at(i) == QLatin1String("--demo"))
            return true;
    }
    return false;
}

void loadDemoLibraryOnSignIn(QObject* parent) {
    FirebaseAuthManager* auth = FirebaseAuthManager::instance();
    if (auth == nullptr) {
        qCWarning(lcDemo) << "--demo: no sign-in service, so no demo library";
        return;
    }
    // The users whose demo library this run has loaded (or is loading).
    auto* handled = new QObject(parent);
    // Shared because maybeLoad is copied into both the connection and the queued call, and both
    // copies must see the same users.
    auto users = std::make_shared<QSet<QString>>();
    const auto maybeLoad = [handled, users] {
        FirebaseAuthManager* current = FirebaseAuthManager::instance();
        const QString uid = current != nullptr ? current->currentUserUid() : QString();
        if (uid.isEmpty() || users->contains(uid))
            return;
        // Recorded before the load starts, so another event during the load does not start a
        // second one. A load that fails is therefore not repeated from here for this user.
        users->insert(uid);
        loadDemoLibraryForSignedInUser(handled, {});
    };
    // `handled` is the context of the connection, the queued call and the load, so destroying
    // `parent` ends them together. If an event and the queued call both come for one user, the set
    // lets only the first through.
    QObject::connect(auth, &FirebaseAuthManager::tunecrateFirebaseUserStream, handled, [maybeLoad] {
        maybeLoad();
    });
    // A user signed in before this was called has had their event already.
    QMetaObject::invokeMethod(handled, maybeLoad, Qt::QueuedConnection);
}

} // namespace tc::ui
