/*
 * Turns the identity service's events into streams of user, token and user record, and runs the
 * sign-in operations that make sure a signed-in user has a document. An auth event first sets
 * m_authUser, then switches the subscription to that user's document, whose updates fill
 * m_userRecord and refresh the public profile. Operations run a SignInFunc, show its failure or
 * pass its user on to maybeCreateUser. The accessors read the state both paths leave behind, and
 * the free functions at the end forward to the registered instance. The starting state is reported
 * from the event loop, after construction.
 */
#include "core/auth/firebase_auth_manager.h"

#include "core/records/firestore_record.h"
#include "core/records/profiles_record.h"

#include <QDebug>
#include <QMetaObject>
#include <QPointer>

#include <exception>
#include <utility>

namespace tc {

namespace {

// Not owned. Set through setInstance and cleared when the registered manager is destroyed.
FirebaseAuthManager* g_instance = nullptr;

// The document of a uid; none for a uid that is not one path segment (the
// identity services only make uids of letters and digits).
std::optional<DocumentReference> userReference(const QString& uid) {
    auto reference = DocumentReference::tryParse(QStringLiteral("users/") + uid);
    // Comparing the id catches a uid with slashes that still parses: "a/b/c" gives the path
    // "users/a/b/c", whose id is "c", not the uid.
    if (!reference || reference->id() != uid)
        return std::nullopt;
    return reference;
}

// The snack-bar text of a failed sign-in.
QString signInFailureText(const AuthError& failure) {
    // These cases get fixed wording whatever the service wrote. Other codes show the service's own
    // message, for example "Error: Password should be at least 6 characters".
    if (failure.code == AuthErrorCode::EmailAlreadyInUse)
        return QStringLiteral("Error: The email is already in use by a different account");
    if (failure.code == AuthErrorCode::InvalidLoginCredentials ||
        failure.code == AuthErrorCode::InvalidCredential)
        return QStringLiteral(
            "Error: The supplied auth credential is incorrect, malformed or has expired");
    return QStringLiteral("Error: ") + failure.message;
}

void showError(MessageSink& messages, const QString& text) {
    MessageSink::SnackBar bar;
    bar.text = text;
    bar.hideCurrent = true;
    messages.showSnackBar(bar);
}

// Whether the caller of an operation is still there: its context was null,
// or it still exists.
class Caller {
public:
    explicit Caller(QObject* context) : m_context(context), m_hadContext(context != nullptr) {}
    bool alive() const { return !m_hadContext || !m_context.isNull(); }

private:
    QPointer<QObject> m_context;
    // A QPointer reads null both for a context that was never given and for one that has been
    // destroyed. This flag tells them apart: the first counts as alive, the second does not.
    bool m_hadContext;
};

// The type is named explicitly because the variant holds two error types and an optional. A
// success made here has a user in the optional; the empty optional is left to mean a cancelled
// sign-in.
CredentialResult userCredential(const AuthResult<AuthUser>& result) {
    if (!result)
        return CredentialResult(std::in_place_type<AuthError>, result.error());
    return CredentialResult(std::in_place_type<std::optional<AuthUser>>, result.value());
}

} // namespace

// The identity service and the store are held by reference and must outlive the manager. The
// Google client may be null, which googleSignInFunc answers with an error.
FirebaseAuthManager::FirebaseAuthManager(IdentityService& identity,
                                         DocumentStore& store,
                                         GoogleSignInClient* google,
                                         FirebaseAuthManagerOptions options,
                                         QObject* parent)
    : QObject(parent),
      m_identity(identity),
      m_store(store),
      m_google(google),
      m_options(std::move(options)) {
    if (!m_options.clock)
        m_options.clock = [] { return Timestamp::now(); };
    m_holdTimer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the hold is never shorter.
    m_holdTimer.setTimerType(Qt::PreciseTimer);
    m_holdTimer.setInterval(m_options.signedOutHold);
    // The hold ran out without a user arriving, so the signed-out state becomes official:
    // m_authUser now has a value, though one without a user.
    connect(&m_holdTimer, &QTimer::timeout, this, [this] {
        m_authUser = TunecrateFirebaseUser();
        emit tunecrateFirebaseUserStream(*m_authUser);
    });
    connect(&m_identity,
            &IdentityService::authStateChanged,
            this,
            &FirebaseAuthManager::onAuthStateChanged);
    connect(&m_identity,
            &IdentityService::idTokenChanged,
            this,
            &FirebaseAuthManager::onIdTokenChanged);
    // Queued so that the code creating the manager can connect to the streams before their first
    // values go out.
    QMetaObject::invokeMethod(
        this, [this] { reportInitialState(); }, Qt::QueuedConnection);
}

FirebaseAuthManager::FirebaseAuthManager(IdentityService& identity,
                                         DocumentStore& store,
                                         GoogleSignInClient* google,
                                         QObject* parent)
    : FirebaseAuthManager(identity, store, google, FirebaseAuthManagerOptions{}, parent) {}

FirebaseAuthManager::~FirebaseAuthManager() {
    // Checked so that destroying an older manager does not unregister a newer one that has taken
    // its place.
    if (g_instance == this)
        g_instance = nullptr;
}

FirebaseAuthManager* FirebaseAuthManager::instance() {
    return g_instance;
}

void FirebaseAuthManager::setInstance(FirebaseAuthManager* manager) {
    g_instance = manager;
}

// --- Streams -------------------------------------------------------------------

void FirebaseAuthManager::reportInitialState() {
    // An event that came in after construction is newer than what would be read here, so each half
    // is skipped once its own signal has been seen. Reading is needed at all because a session
    // restored before the manager connected sends it no signal.
    if (!m_authEventSeen) {
        const auto user = m_identity.currentUser();
        passUserEvent(user);
        followUserDocument(user);
    }
    // User and token have separate flags, as one signal may have arrived without the other.
    if (!m_tokenEventSeen) {
        if (!m_identity.currentUser()) {
            emit jwtTokenStream(std::nullopt);
            return;
        }
        m_identity.getIdToken(this, [this](const AuthResult<QString>& token) {
            if (m_tokenEventSeen)
                return; // a newer token has been reported meanwhile
            // A token that could not be fetched is reported as no token, so that listeners still
            // get a first value.
            emit jwtTokenStream(token ? std::optional<QString>(token.value()) : std::nullopt);
        });
    }
}

// The user goes out before the document subscription changes, so loggedIn() and currentUserUid()
// already match the new user when a record arrives. During a held signed-out event they stay as
// they were.
void FirebaseAuthManager::onAuthStateChanged(const std::optional<AuthUser>& user) {
    m_authEventSeen = true;
    passUserEvent(user);
    followUserDocument(user);
}

void FirebaseAuthManager::onIdTokenChanged(const std::optional<QString>& token) {
    m_tokenEventSeen = true;
    emit jwtTokenStream(token);
}

void FirebaseAuthManager::passUserEvent(const std::optional<AuthUser>& user) {
    // Only a signed-out event with nobody signed in is held, as at the start. If a user arrives
    // within the hold, the timer is stopped and listeners see just that user, with no signed-out
    // state in between. A real sign-out passes at once, because loggedIn() still describes the
    // previous user here.
    if (!user && !loggedIn()) {
        m_holdTimer.start(); // (re)starts the hold; an event held before is dropped
        return;
    }
    m_holdTimer.stop();
    m_authUser = TunecrateFirebaseUser(user);
    // Emitting a copy keeps the value steady for later slots if an earlier slot causes m_authUser
    // to change.
    const TunecrateFirebaseUser event = *m_authUser;
    emit tunecrateFirebaseUserStream(event);
}

void FirebaseAuthManager::followUserDocument(const std::optional<AuthUser>& user) {
    // Cancelled before anything else, so that a late update of the previous user's document cannot
    // overwrite the record of the next.
    m_userDocument.cancel();
    // No user and a uid that cannot name a document end the same way: the record is dropped and an
    // empty value is sent.
    const auto reference = user ? userReference(user->uid) : std::nullopt;
    if (!reference) {
        m_userRecord.reset();
        emit authenticatedUserStream(std::nullopt);
        return;
    }
    // For a new account the subscription starts before maybeCreateUser has written the document;
    // the first record comes once it exists.
    m_userDocument = UsersRecord::getDocument(
        m_store, *reference, this, [this](const Result<UsersRecord>& record) {
            if (!record)
                return; // not created yet, or unreadable: keep the last value
            m_userRecord = record.value();
            publishProfile(record.value());
            // A copy for the same reason as in passUserEvent: a slot may reset m_userRecord during
            // the signal.
            const std::optional<UsersRecord> event = m_userRecord;
            emit authenticatedUserStream(event);
        });
}

// Runs for every record that arrives, so it compares the public part with what was last sent and
// writes only on a difference. A change to a field outside publicProfileData causes no write.
void FirebaseAuthManager::publishProfile(const UsersRecord& record) {
    const std::optional<DocumentReference> profile = profileReferenceOf(record.reference());
    if (!profile)
        return;
    ValueMap data = publicProfileData(record.data());
    const QString uid = record.reference().id();
    // The uid is compared too, since two users can have equal public data and each needs a profile
    // of their own.
    if (uid == m_profileUid && m_profile == data)
        return;
    // Noted before the write has finished, so that an equal record arriving meanwhile does not
    // start a second write. The callback takes the note back if the write fails.
    m_profileUid = uid;
    m_profile = data;
    QPointer<FirebaseAuthManager> self(this);
    m_store.set(*profile, std::move(data), this, [self, uid, path = profile->path()](Status s) {
        if (s)
            return;
        qWarning().noquote() << "Writing the public profile" << path
                             << "failed:" << s.error().toString();
        // If user A's write fails after user B's profile was sent, the note now belongs to B and
        // must stay.
        if (self && self->m_profileUid == uid)
            self->m_profile.reset(); // the next record tries again
    });
}

// --- Operations ----------------------------------------------------------------

SignInFunc FirebaseAuthManager::emailSignInFunc(const QString& email, const QString& password) {
    // Nothing is sent yet: the returned function holds copies of the address and password and
    // starts the sign-in when called. The address is trimmed; the password is passed as typed,
    // because spaces may be part of it. The function also captures the manager, which must still
    // exist when it is called.
    return [this, email = email.trimmed(), password](QObject* context,
                                                     std::function<void(CredentialResult)> done) {
        m_identity.signInWithEmailAndPassword(
            email, password, context, [done](const AuthResult<AuthUser>& user) {
                done(userCredential(user));
            });
    };
}

SignInFunc FirebaseAuthManager::emailCreateAccountFunc(const QString& email,
                                                       const QString& password) {
    return [this, email = email.trimmed(), password](QObject* context,
                                                     std::function<void(CredentialResult)> done) {
        m_identity.createUserWithEmailAndPassword(
            email, password, context, [done](const AuthResult<AuthUser>& user) {
                done(userCredential(user));
            });
    };
}

SignInFunc FirebaseAuthManager::googleSignInFunc() {
    // Three asynchronous steps in a row: sign the client out, let the user choose an account, hand
    // the tokens to the identity service. A client failure ends as Error, a refusal by the
    // identity service as AuthError, and a cancelled choice as an empty optional;
    // signInOrCreateAccount treats each differently.
    return [this](QObject* context, std::function<void(CredentialResult)> done) {
        if (!m_google) {
            const AuthError missing{
                AuthErrorCode::OperationNotAllowed,
                QStringLiteral("Google sign-in is not available: this build has no Google "
                               "sign-in client.")};
            // Queued so that done runs after this call has returned, as it does when a client is
            // present.
            QMetaObject::invokeMethod(
                context ? context : this,
                [done, missing] { done(CredentialResult(std::in_place_type<AuthError>, missing)); },
                Qt::QueuedConnection);
            return;
        }
        // Signing the client out first makes the account chooser appear every
        // time; a failure to do so does not matter.
        m_google->signOut(context, [this, context, done](const Status&) {
            m_google->signIn(
                context,
                [this, context, done](const Result<std::optional<GoogleSignInTokens>>& account) {
                    if (!account) {
                        done(CredentialResult(std::in_place_type<Error>, account.error()));
                        return;
                    }
                    const auto& tokens = account.value();
                    // One token is enough to go on; the missing one is passed as an empty string.
                    // An account with neither is treated as a cancelled choice.
                    if (!tokens || (!tokens->accessToken && !tokens->idToken)) {
                        done(CredentialResult(std::in_place_type<std::optional<AuthUser>>));
                        return; // cancelled
                    }
                    m_identity.signInWithCredential(
                        AuthCredential::google(tokens->accessToken.value_or(QString()),
                                               tokens->idToken.value_or(QString())),
                        context,
                        [done](const AuthResult<AuthUser>& user) { done(userCredential(user)); });
                });
        });
    };
}

// How the result maps to done: an AuthError shows a snack bar and gives an empty optional, not an
// error; an Error is passed on without a bar; a cancelled sign-in gives an empty optional
// silently. A user is reported only after maybeCreateUser has succeeded.
void FirebaseAuthManager::signInOrCreateAccount(MessageSink& messages,
                                                SignInFunc signInFunc,
                                                QObject* context,
                                                UserCallback done) {
    const Caller caller(context);
    // A bare pointer, used only while the caller counts as alive. The sink must therefore live as
    // long as the context, or until the operation ends when the context is null.
    MessageSink* sink = &messages;
    auto finish = [caller, done = std::move(done)](Result<std::optional<TunecrateFirebaseUser>> r) {
        if (caller.alive() && done)
            done(std::move(r));
    };
    // The steps run with the manager as their context, so that a user who
    // signed in gets a document even when the caller is gone.
    signInFunc(this, [this, caller, sink, finish](CredentialResult result) {
        if (const auto* failure = std::get_if<AuthError>(&result)) {
            if (caller.alive())
                showError(*sink, signInFailureText(*failure));
            finish(std::optional<TunecrateFirebaseUser>());
            return;
        }
        if (const auto* error = std::get_if<Error>(&result)) {
            finish(*error);
            return;
        }
        const auto& user = std::get<std::optional<AuthUser>>(result);
        if (!user) {
            finish(std::optional<TunecrateFirebaseUser>());
            return;
        }
        // The user is copied into the callback because result is gone once this function returns,
        // while the document is still being read or written.
        maybeCreateUser(*user, this, [user = *user, finish](const Status& created) {
            if (!created) {
                finish(created.error());
                return;
            }
            finish(std::optional<TunecrateFirebaseUser>(TunecrateFirebaseUser(user)));
        });
    });
}

void FirebaseAuthManager::signInWithEmail(MessageSink& messages,
                                          const QString& email,
                                          const QString& password,
                                          QObject* context,
                                          UserCallback done) {
    signInOrCreateAccount(messages, emailSignInFunc(email, password), context, std::move(done));
}

void FirebaseAuthManager::createAccountWithEmail(MessageSink& messages,
                                                 const QString& email,
                                                 const QString& password,
                                                 QObject* context,
                                                 UserCallback done) {
    signInOrCreateAccount(
        messages, emailCreateAccountFunc(email, password), context, std::move(done));
}

void FirebaseAuthManager::signInWithGoogle(MessageSink& messages,
                                           QObject* context,
                                           UserCallback done) {
    signInOrCreateAccount(messages, googleSignInFunc(), context, std::move(done));
}

// Only forwards the request. The streams and m_authUser change through onAuthStateChanged, not
// through done.
void FirebaseAuthManager::signOut(QObject* context, std::function<void(AuthStatus)> done) {
    m_identity.signOut(context, std::move(done));
}

// done carries no result: it is called after success and failure alike, and the snack bar tells
// the user which it was. If the caller is gone, neither happens.
void FirebaseAuthManager::resetPassword(MessageSink& messages,
                                        const QString& email,
                                        QObject* context,
                                        std::function<void()> done) {
    const Caller caller(context);
    MessageSink* sink = &messages;
    m_identity.sendPasswordResetEmail(
        email, this, [caller, sink, done = std::move(done)](const AuthStatus& sent) {
            if (!caller.alive())
                return;
            if (sent) {
                MessageSink::SnackBar bar;
                bar.text = QStringLiteral("Password reset email sent");
                bar.hideCurrent = false;
                sink->showSnackBar(bar);
            } else {
                showError(*sink, QStringLiteral("Error: ") + sent.error().message);
            }
            if (done)
                done();
        });
}

// Makes sure the user has a document: an existing one is kept as it is, a missing one is created
// from the identity data. Calling it again for the same user is harmless, since the read then
// finds the document.
void FirebaseAuthManager::maybeCreateUser(const AuthUser& user,
                                          QObject* context,
                                          std::function<void(Status)> done) {
    const Caller caller(context);
    // Every path below ends in this one call, which drops the result when the caller's context has
    // been destroyed.
    auto finish = [caller, done = std::move(done)](Status status) {
        if (caller.alive() && done)
            done(std::move(status));
    };
    const auto reference = userReference(user.uid);
    if (!reference) {
        const Error invalid{
            ErrorCode::InvalidArgument,
            QStringLiteral("The user id \"%1\" cannot name a document.").arg(user.uid)};
        // Queued, so that done is not called before maybeCreateUser has returned.
        QMetaObject::invokeMethod(
            this, [finish, invalid] { finish(invalid); }, Qt::QueuedConnection);
        return;
    }
    // The record becomes currentUserRecord only while its user is signed in,
    // so that a sign-out during the read or write leaves no record behind.
    auto keep = [this, uid = user.uid](UsersRecord record) {
        const auto current = m_identity.currentUser();
        if (current && current->uid == uid)
            m_userRecord = std::move(record);
    };
    UsersRecord::getDocumentOnce(
        m_store,
        *reference,
        this,
        [this, user, reference = *reference, keep, finish](Result<UsersRecord> existing) {
            if (existing) {
                keep(std::move(existing).value());
                finish(Done{});
                return;
            }
            // Only NotFound proves that there is no document. After any other error one may exist,
            // and writing now could replace it with these few fields.
            if (existing.error().code != ErrorCode::NotFound) {
                finish(existing.error());
                return;
            }
            // May be empty if the user signed out during the read, hence the checks below. The
            // email is taken from the user passed in, then from the current user, then from the
            // first provider; the display name has only the first two sources.
            const auto current = m_identity.currentUser();
            UsersRecordData fields;
            fields.email = user.email;
            if (!fields.email && current)
                fields.email = current->email;
            if (!fields.email && !user.providerData.empty())
                fields.email = user.providerData.front().email;
            fields.displayName = user.displayName;
            if (!fields.displayName && current)
                fields.displayName = current->displayName;
            fields.photoUrl = user.photoUrl;
            fields.uid = user.uid;
            fields.phoneNumber = user.phoneNumber;
            fields.createdTime = m_options.clock();
            // The same map is written and then turned into the record, so no second read is needed
            // after the write.
            const ValueMap data = createUsersRecordData(fields);
            m_store.set(reference, data, this, [reference, data, keep, finish](const Status& set) {
                if (!set) {
                    finish(set);
                    return;
                }
                // Building the record may throw. The exception is turned into an Error here so
                // that it does not escape into the store's callback and done still gets an answer;
                // the document has already been written by then.
                try {
                    keep(UsersRecord::getDocumentFromData(data, reference));
                } catch (const std::exception& e) {
                    finish(unbuildableRecordError(
                        reference, QString::fromLatin1(UsersRecord::kTypeName), e));
                    return;
                }
                finish(Done{});
            });
        });
}

// --- The signed-in user --------------------------------------------------------

bool FirebaseAuthManager::loggedIn() const {
    // False as well while the first signed-out event is being held, when m_authUser has no value
    // yet.
    return m_authUser && m_authUser->loggedIn();
}

std::optional<DocumentReference> FirebaseAuthManager::currentUserReference() const {
    // Also empty for a signed-in user whose uid cannot name a document, so a caller must not take
    // loggedIn() as proof of a reference.
    return loggedIn() ? userReference(m_authUser->user()->uid) : std::nullopt;
}

QString FirebaseAuthManager::currentUserUid() const {
    return loggedIn() ? m_authUser->user()->uid : QString();
}

QString FirebaseAuthManager::currentUserEmail() const {
    // Once a record is loaded it decides, even if its email is empty. The identity data serves
    // only until then, for example between sign-in and the arrival of the document.
    if (m_userRecord)
        return m_userRecord->email();
    if (m_authUser)
        return m_authUser->email().value_or(QString());
    return {};
}

QString FirebaseAuthManager::currentUserDisplayName() const {
    if (m_userRecord)
        return m_userRecord->displayName();
    if (m_authUser)
        return m_authUser->displayName().value_or(QString());
    return {};
}

// The free functions from here on work without a registered manager and then answer as if nobody
// were signed in: false, an empty string or an empty optional.
bool loggedIn() {
    const auto* manager = FirebaseAuthManager::instance();
    return manager && manager->loggedIn();
}

std::optional<DocumentReference> currentUserReference() {
    const auto* manager = FirebaseAuthManager::instance();
    return manager ? manager->currentUserReference() : std::nullopt;
}

QString currentUserUid() {
    const auto* manager = FirebaseAuthManager::instance();
    return manager ? manager->currentUserUid() : QString();
}

QString currentUserEmail() {
    const auto* manager = FirebaseAuthManager::instance();
    return manager ? manager->currentUserEmail() : QString();
}

QString currentUserDisplayName() {
    const auto* manager = FirebaseAuthManager::instance();
    return manager ? manager->currentUserDisplayName() : QString();
}

// Can be empty while loggedIn() is true, because the record comes later, from the document
// subscription or from maybeCreateUser.
std::optional<UsersRecord> currentUserRecord() {
    const auto* manager = FirebaseAuthManager::instance();
    return manager ? manager->currentUserRecord() : std::nullopt;
}

} // namespace tc
