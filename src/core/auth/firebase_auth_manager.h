#pragma once

#include "core/app/message_sink.h"
#include "core/auth/google_sign_in_client.h"
#include "core/auth/identity_service.h"
#include "core/auth/tunecrate_firebase_user.h"
#include "core/records/users_record.h"
#include "core/store/document_store.h"
#include "core/store/subscription.h"
#include "core/values/document_reference.h"
#include "core/values/error.h"
#include "core/values/timestamp.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

namespace tc {

// What one sign-in attempt yields: the signed-in user; none when the user
// backed out (the Google account chooser was cancelled); an identity-service
// failure (shown as a snack bar); or any other failure (passed to the caller).
using CredentialResult = std::variant<std::optional<AuthUser>, AuthError, Error>;

// One way of signing in: starts the attempt and calls done once with its
// result, on the thread of context.
using SignInFunc =
    std::function<void(QObject* context, std::function<void(CredentialResult)> done)>;

struct FirebaseAuthManagerOptions {
    // How long a signed-out event is held back while nobody is signed in
    // (see tunecrateFirebaseUserStream).
    std::chrono::milliseconds signedOutHold{1000};
    // The "created_time" of new user documents; the local clock when empty.
    std::function<Timestamp()> clock;
};

// The signed-in user of this run, on top of the identity service: the sign-in
// operations that the account screens call, the user's document in "users",
// three streams, and the accessors through which the rest of the app learns
// who is signed in.
//
// Streams (Qt signals, emitted on the manager's thread, which must be the
// thread of the identity service and the store):
// - tunecrateFirebaseUserStream: every sign-in and sign-out the identity
//   service reports, as a TunecrateFirebaseUser. A signed-out event that
//   arrives while nobody is signed in (at start-up, or after another
//   signed-out event) is held back for signedOutHold and dropped when any
//   other event arrives meanwhile; every other event passes at once. So a
//   start without a session reports "signed out" after one second, unless a
//   sign-in comes first, and a sign-out of a signed-in user is reported at
//   once. Each event that passes becomes currentAuthUser() before it is emitted.
// - authenticatedUserStream: the signed-in user's document, live. For every
//   sign-in and sign-out event (not held back) the stream drops its previous
//   source and follows "users/" + the new uid, or emits one none when nobody
//   is signed in. Failures of the live document (not yet created, unreadable)
//   are swallowed: currentUserRecord() keeps its last value. Each value becomes
//   currentUserRecord() before it is emitted. Each record whose public part
//   (display name, photo: publicProfileData of profiles_record.h) differs
//   from what this manager last published for that user is written as the
//   user's public profile, "profiles/" + uid, which other users read while
//   the user document stays its owner's: so the profile follows every sign-up,
//   sign-in, restored session and rename, and a user who had none gets one the
//   next time the app runs signed in. A failed write is logged and tried
//   again with the next record.
// - jwtTokenStream: the signed-in user's identity token after every sign-in,
//   sign-out and token refresh; none without a user.
//
// The identity service reports nothing for the state it starts in, so the
// manager reports it itself: the first event of each stream comes from the
// identity service's current user, on the first turn of the event loop after
// construction. Listeners connected before that turn hear it; later ones read
// currentAuthUser() and currentUserRecord(). The streams run from
// construction to destruction, whether anyone listens or not.
//
// Operations: every sign-in operation runs signInOrCreateAccount, which makes
// sure that the user's document exists before it answers. Identity-service
// failures are shown through the MessageSink passed in (the screen's snack
// bar) as "Error: " followed by a text chosen by the failure's code, and the
// operation then answers none; other failures (of the document store) reach
// the caller's callback. The work itself always runs to its end, also when
// the caller goes away meanwhile: a signed-in user always gets a document. If
// context is destroyed before the answer, neither the callback runs nor the
// snack bar appears; the MessageSink must outlive context (or the operation,
// when context is null).
class FirebaseAuthManager final : public QObject {
    Q_OBJECT

public:
    using UserCallback = std::function<void(Result<std::optional<TunecrateFirebaseUser>>)>;

    // identity and store must outlive the manager; google may be null (then
    // Google sign-in fails with "operation-not-allowed" and says why).
    FirebaseAuthManager(IdentityService& identity,
                        DocumentStore& store,
                        GoogleSignInClient* google,
                        FirebaseAuthManagerOptions options,
                        QObject* parent = nullptr);
    FirebaseAuthManager(IdentityService& identity,
                        DocumentStore& store,
                        GoogleSignInClient* google = nullptr,
                        QObject* parent = nullptr);
    ~FirebaseAuthManager() override;

    // The manager of this run, which the free accessors below read; null
    // until the app sets one. A manager unsets itself when destroyed.
    static FirebaseAuthManager* instance();
    static void setInstance(FirebaseAuthManager* manager);

    // --- Operations -----------------------------------------------------

    // Signs in with the e-mail address without leading and trailing white
    // space and the password as given; answers the user, or none after an
    // identity-service failure (shown in messages).
    void signInWithEmail(MessageSink& messages,
                         const QString& email,
                         const QString& password,
                         QObject* context,
                         UserCallback done);

    // Creates an account with the trimmed address and the password as given;
    // the identity service signs the new user in.
    void createAccountWithEmail(MessageSink& messages,
                                const QString& email,
                                const QString& password,
                                QObject* context,
                                UserCallback done);

    // Signs in with a Google account chosen in the Google client's dialog;
    // none without a snack bar when the dialog is cancelled.
    void signInWithGoogle(MessageSink& messages, QObject* context, UserCallback done);

    // Signs out of the identity service only (the Google client stays signed
    // in; the next Google sign-in signs it out first). Shows nothing.
    void signOut(QObject* context, std::function<void(AuthStatus)> done);

    // Asks the identity service to send a password-reset e-mail to the
    // address as given, then shows "Password reset email sent" (without hiding
    // the current snack bar) or the failure, and calls done.
    void resetPassword(MessageSink& messages,
                       const QString& email,
                       QObject* context,
                       std::function<void()> done);

    // Shared by the sign-in operations: runs signInFunc; when it yields a
    // user, runs maybeCreateUser and answers the user; when it yields none,
    // answers none. An identity-service failure hides the current snack bar,
    // shows the one its code chooses and answers none; a failure of another
    // kind (also of maybeCreateUser) is answered unchanged.
    void signInOrCreateAccount(MessageSink& messages,
                               SignInFunc signInFunc,
                               QObject* context,
                               UserCallback done);

    // Makes sure "users/" + user.uid exists. If it does, it becomes
    // currentUserRecord(); otherwise it is written once, as a whole, with the
    // user's e-mail, display name, photo URL, uid, phone number and the
    // current time (keys without a value left out), and the written record
    // becomes currentUserRecord(). The e-mail falls back to the identity
    // service's current user's and then to the first linked provider's; the
    // display name to the current user's.
    void maybeCreateUser(const AuthUser& user, QObject* context, std::function<void(Status)> done);

    // The sign-in functions of the three sign-in operations.
    SignInFunc emailSignInFunc(const QString& email, const QString& password);
    SignInFunc emailCreateAccountFunc(const QString& email, const QString& password);
    SignInFunc googleSignInFunc();

    // --- The signed-in user -----------------------------------------------

    // The latest event of tunecrateFirebaseUserStream; none before the first.
    const std::optional<TunecrateFirebaseUser>& currentAuthUser() const { return m_authUser; }
    // The signed-in user's document as last read or written, or none.
    const std::optional<UsersRecord>& currentUserRecord() const { return m_userRecord; }

    // Whether currentAuthUser() holds a signed-in user.
    bool loggedIn() const;
    // The document store the manager writes user documents to.
    DocumentStore& store() const { return m_store; }
    // "users/" + the signed-in uid, or none.
    std::optional<DocumentReference> currentUserReference() const;
    // The signed-in uid, or "".
    QString currentUserUid() const;
    // The document's "email" when the document is loaded ("" without that
    // key), else the signed-in user's e-mail, else "".
    QString currentUserEmail() const;
    // The same rule with "display_name" and the user's display name.
    QString currentUserDisplayName() const;

signals:
    void tunecrateFirebaseUserStream(const tc::TunecrateFirebaseUser& user);
    void authenticatedUserStream(const std::optional<tc::UsersRecord>& record);
    void jwtTokenStream(const std::optional<QString>& token);

private:
    void onAuthStateChanged(const std::optional<AuthUser>& user);
    void onIdTokenChanged(const std::optional<QString>& token);
    void reportInitialState();
    void passUserEvent(const std::optional<AuthUser>& user);
    void followUserDocument(const std::optional<AuthUser>& user);
    void publishProfile(const UsersRecord& record);

    IdentityService& m_identity;
    DocumentStore& m_store;
    GoogleSignInClient* m_google;
    FirebaseAuthManagerOptions m_options;

    std::optional<TunecrateFirebaseUser> m_authUser;
    std::optional<UsersRecord> m_userRecord;
    QTimer m_holdTimer;          // runs while a signed-out event is held back
    Subscription m_userDocument; // the live document of authenticatedUserStream
    // The profile last written (or being written), and whose.
    QString m_profileUid;
    std::optional<ValueMap> m_profile;
    bool m_authEventSeen = false; // the identity service reported a change itself
    bool m_tokenEventSeen = false;
};

// The accessors of the signed-in user, read from FirebaseAuthManager::instance();
// without a manager they answer as if nobody were signed in.
bool loggedIn();
std::optional<DocumentReference> currentUserReference();
QString currentUserUid();
QString currentUserEmail();
QString currentUserDisplayName();
std::optional<UsersRecord> currentUserRecord();

} // namespace tc
