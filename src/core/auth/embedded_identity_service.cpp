/*
 * Carries out sign-in, account creation and sign-out against a local account database and a
 * session file. Public calls hand a task to run(), which executes it on a single pool thread
 * against the Worker and posts the result back to the service's own thread. There setUser updates
 * the user and the identity token, which are not touched by the worker, before the caller's
 * callback is delivered. open() has to initialise libsodium first, and it uses the Worker directly
 * to restore the saved session before any task is queued. Requests that need neither password nor
 * database are answered without the worker.
 */
#include "core/auth/embedded_identity_service.h"

#include "core/auth/account_database.h"
#include "core/auth/email_address.h"
#include "core/auth/session_file.h"
#include "core/auth/sign_in_throttle.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <sodium.h>
#include <utility>

namespace tc {

namespace {

// 28 characters out of 62 give about 166 random bits, so createUser inserts a new uid without
// first looking for a clash.
constexpr int uidLength = 28;
// Counted in Unicode characters, not bytes. The WeakPassword message in createUser spells the
// number out, so both have to change together.
constexpr int minPasswordLength = 6;
// 256 random bits cannot be guessed by trial, which is why tokenHash can be a fast hash without a
// salt, unlike the password hash.
constexpr std::size_t sessionTokenBytes = 32;
constexpr std::size_t idTokenBytes = 32;

AuthError invalidEmail() {
    return {AuthErrorCode::InvalidEmail, QStringLiteral("The email address is badly formatted.")};
}

AuthError invalidLogin() {
    return {AuthErrorCode::InvalidLoginCredentials,
            QStringLiteral("The supplied auth credential is incorrect, malformed or has expired.")};
}

// Keeps only the message. A caller that has to react to the ErrorCode, as createUser does for
// AlreadyExists, must look at it before converting.
AuthError internalError(const Error& error) {
    return {AuthErrorCode::InternalError, error.message};
}

QByteArray randomBytes(std::size_t count) {
    QByteArray bytes(static_cast<qsizetype>(count), '\0');
    randombytes_buf(bytes.data(), count);
    return bytes;
}

// sizeof(alphabet) counts the terminating zero, so the bound is 63 - 1 = 62 and the index runs
// from 0 to 61. randombytes_uniform draws without the bias a plain modulo would bring.
QString randomUid() {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString uid(uidLength, Qt::Uninitialized);
    for (QChar& c : uid)
        c = QLatin1Char(alphabet[randombytes_uniform(sizeof(alphabet) - 1)]);
    return uid;
}

// Unkeyed and unsalted, so the same token gives the same hash each time; restoreSession depends on
// that to find the session row by its hash.
QByteArray tokenHash(QByteArrayView token) {
    QByteArray hash(crypto_generichash_BYTES, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(hash.data()),
                       crypto_generichash_BYTES,
                       reinterpret_cast<const unsigned char*>(token.data()),
                       static_cast<unsigned long long>(token.size()),
                       nullptr,
                       0);
    return hash;
}

// Characters (Unicode code points) of UTF-8 text, without decoding a copy.
qsizetype codePoints(QByteArrayView utf8) {
    qsizetype count = 0;
    for (const char byte : utf8) {
        // Continuation bytes have the form 10xxxxxx and are skipped; every other byte starts a
        // character. "é" is C3 A9: C3 & C0 = C0 counts, A9 & C0 = 80 does not, giving 1. Six such
        // letters are 12 bytes but 6 characters.
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

} // namespace

// Everything that runs on the worker thread: the database, the session file
// and the password checks. Used by one thread at a time (the pool runs one
// task at a time; open() uses it before the first task).
class EmbeddedIdentityService::Worker {
public:
    Worker(std::unique_ptr<AccountDatabase> db,
           QString sessionFilePath,
           PasswordHashParams params,
           std::function<qint64()> clock)
        : m_db(std::move(db)),
          m_sessionFile(std::move(sessionFilePath)),
          m_hasher(params),
          m_clock(std::move(clock)) {}

    AuthResult<std::optional<AuthUser>> restoreSession();
    // Hashes a random password once, so that an unknown address can be
    // checked at the cost of a real one.
    const QByteArray& dummyHash();

    AuthResult<AuthUser> signIn(const QString& email, QByteArrayView password);
    AuthResult<AuthUser> createUser(const QString& email, QByteArrayView password);
    AuthStatus signOut();

private:
    AuthResult<AuthUser> startSession(const AuthUser& user);

    std::unique_ptr<AccountDatabase> m_db;
    SessionFile m_sessionFile;
    PasswordHasher m_hasher;
    std::function<qint64()> m_clock;
    // Empty until dummyHash() has succeeded once; filled and read on the worker thread only, so it
    // needs no lock.
    QByteArray m_dummyHash;
    std::optional<QByteArray> m_sessionHash; // of the signed-in session's token
};

// Having no session is a success with an empty optional. Only a database failure is an error, and
// in that case the session file is left in place, because the token may still be good.
AuthResult<std::optional<AuthUser>> EmbeddedIdentityService::Worker::restoreSession() {
    const auto token = m_sessionFile.read();
    if (!token) {
        m_sessionFile.remove(); // unreadable or garbled: no session to restore
        return std::optional<AuthUser>{};
    }
    const SecretBytes secret(*token);
    const QByteArray hash = tokenHash(secret.view());
    auto user = m_db->findSessionUser(hash);
    if (!user)
        return internalError(user.error());
    if (!user.value()) {
        m_sessionFile.remove(); // the session was ended elsewhere
        return std::optional<AuthUser>{};
    }
    // Remembered so that signOut or the next startSession can delete this row; the token itself is
    // not kept in the Worker.
    m_sessionHash = hash;
    return std::move(user).value();
}

// Made on first use and then reused. If hashing fails, the member stays empty and the next call
// tries again.
const QByteArray& EmbeddedIdentityService::Worker::dummyHash() {
    if (m_dummyHash.isEmpty()) {
        const SecretBytes password(randomBytes(16).toBase64());
        m_dummyHash = m_hasher.hash(password.view()).value_or(QByteArray());
    }
    return m_dummyHash;
}

// The checks go from cheap to costly: address format, lock, account lookup, password hash. A
// locked address is turned away before the hash, so even the right password is refused until the
// wait is over.
AuthResult<AuthUser> EmbeddedIdentityService::Worker::signIn(const QString& email,
                                                             QByteArrayView password) {
    if (!EmailAddress::isValid(EmailAddress::trimmed(email)))
        return invalidEmail();
    // Throttle state and account share this key, so writing an address in another case or with
    // spaces around it does not start a fresh count of failures.
    const QString key = EmailAddress::normalised(email);
    // Read once, so that the lock check and the failure recorded below refer to the same moment.
    const qint64 now = m_clock();

    auto throttle = m_db->throttleState(key);
    if (!throttle)
        return internalError(throttle.error());
    if (const auto wait = SignInThrottle::remainingLock(*throttle, now))
        return AuthError{AuthErrorCode::TooManyRequests, SignInThrottle::lockedMessage(*wait)};

    const auto account = m_db->findAccountByEmail(key);
    if (!account)
        return internalError(account.error());
    // An unknown address is checked against a dummy hash, so that it takes as
    // long as a wrong password and the answers cannot tell the two apart.
    const bool known = account->has_value();
    const QByteArray& hash = known ? (*account)->passwordHash : dummyHash();
    // verify stands to the left of || so that it runs for unknown addresses too; testing !known
    // first would skip the hash. !known then rejects the attempt whatever the dummy comparison
    // says.
    if (!PasswordHasher::verify(hash, password) || !known) {
        // Failures are counted for unknown addresses as well, so being locked out does not reveal
        // whether an account exists.
        SignInThrottleState state = std::move(throttle).value();
        SignInThrottle::recordFailure(state, now);
        if (auto s = m_db->saveThrottleState(key, state, now); !s)
            return internalError(s.error());
        return invalidLogin();
    }
    // The password was right, so earlier failures are forgotten before the session starts.
    if (auto s = m_db->clearThrottleState(key); !s)
        return internalError(s.error());
    return startSession((*account)->user);
}

AuthResult<AuthUser> EmbeddedIdentityService::Worker::createUser(const QString& email,
                                                                 QByteArrayView password) {
    const QString trimmed = EmailAddress::trimmed(email);
    if (!EmailAddress::isValid(trimmed))
        return invalidEmail();
    // Three "é" are 6 bytes but 3 characters and are refused; a byte count would let them pass.
    if (codePoints(password) < minPasswordLength)
        return AuthError{AuthErrorCode::WeakPassword,
                         QStringLiteral("Password should be at least 6 characters")};
    const QString key = EmailAddress::normalised(email);
    const AuthError inUse{
        AuthErrorCode::EmailAlreadyInUse,
        QStringLiteral("The email address is already in use by another account.")};

    // This look-up spares the costly hash for an address already taken. It does not reserve the
    // address: the insert below has the last word and reports AlreadyExists if the address was
    // added in between.
    const auto existing = m_db->findAccountByEmail(key);
    if (!existing)
        return internalError(existing.error());
    if (existing->has_value())
        return inUse;

    auto hash = m_hasher.hash(password);
    if (!hash)
        return AuthError{AuthErrorCode::InternalError,
                         QStringLiteral("The password could not be hashed: out of memory.")};
    StoredAccount account;
    account.user.uid = randomUid();
    account.user.email = trimmed;
    account.user.providerData.push_back(
        {QStringLiteral("password"), trimmed, trimmed, std::nullopt, std::nullopt, std::nullopt});
    account.passwordHash = std::move(*hash);
    if (auto s = m_db->insertAccount(account, key, m_clock()); !s)
        return s.error().code == ErrorCode::AlreadyExists ? inUse : internalError(s.error());
    // The account is stored by now; an error from here concerns the session only and does not undo
    // the account.
    return startSession(account.user);
}

// The row is inserted before the file is written, and m_sessionHash is set last, once both exist.
// A failure on the way leaves m_sessionHash empty.
AuthResult<AuthUser> EmbeddedIdentityService::Worker::startSession(const AuthUser& user) {
    // A new sign-in replaces the session of this machine, if any.
    if (m_sessionHash) {
        m_db->deleteSession(*m_sessionHash);
        m_sessionHash.reset();
    }
    const SecretBytes token(randomBytes(sessionTokenBytes));
    const QByteArray hash = tokenHash(token.view());
    if (auto s = m_db->insertSession(hash, user.uid, m_clock()); !s)
        return internalError(s.error());
    if (!m_sessionFile.write(token.view().toByteArray())) {
        // Without the file nobody holds the token, so the row would be a session that could not be
        // resumed.
        m_db->deleteSession(hash);
        return AuthError{
            AuthErrorCode::InternalError,
            QStringLiteral("The session could not be saved in %1.").arg(m_sessionFile.path())};
    }
    m_sessionHash = hash;
    return user;
}

// Even without a known session the file is removed, so that no leftover token is read at the next
// start.
AuthStatus EmbeddedIdentityService::Worker::signOut() {
    if (!m_sessionHash) {
        m_sessionFile.remove();
        return Done{};
    }
    // Either removal alone ends the session for good: the token is gone, or
    // its hash matches no session any more.
    const bool fileRemoved = m_sessionFile.remove();
    const Status rowDeleted = m_db->deleteSession(*m_sessionHash);
    m_sessionHash.reset();
    // An error needs both removals to fail, because only then do a token on disk and its matching
    // row remain. If just one failed, the result is Done.
    if (!fileRemoved && !rowDeleted)
        return AuthError{AuthErrorCode::InternalError,
                         QStringLiteral("Signed out, but the saved session could not be removed "
                                        "(%1); the next start may sign in again.")
                             .arg(rowDeleted.error().message)};
    return Done{};
}

Result<std::unique_ptr<EmbeddedIdentityService>>
EmbeddedIdentityService::open(EmbeddedIdentityOptions options) {
    // sodium_init returns 0 the first time, 1 when the library was already initialised and -1 on
    // failure, so only negative values are errors. It has to precede every random or hash call
    // below.
    if (sodium_init() < 0)
        return Error{ErrorCode::Internal, QStringLiteral("libsodium could not be initialised.")};
    auto db = AccountDatabase::open(options.databasePath);
    if (!db)
        return db.error();
    // A session file left readable by others (older versions) is made the
    // user's alone before its token is used.
    if (QFileInfo::exists(options.sessionFilePath) &&
        !QFile::setPermissions(options.sessionFilePath,
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return Error{ErrorCode::Unavailable,
                     QStringLiteral("Cannot make the session file %1 private.")
                         .arg(options.sessionFilePath)};
    // The Worker calls the clock without checking for an empty function, so the default must be in
    // place before it is built.
    if (!options.clock)
        options.clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    auto worker = std::make_unique<Worker>(std::move(db).value(),
                                           options.sessionFilePath,
                                           options.hashParams,
                                           std::move(options.clock));
    // Runs on the calling thread. That is allowed only because the pool does not exist yet and
    // nothing else can reach the Worker.
    auto restored = worker->restoreSession();
    if (!restored)
        return Error{ErrorCode::Internal, restored.error().message};

    // The constructor is private, so std::make_unique cannot call it.
    std::unique_ptr<EmbeddedIdentityService> service(
        new EmbeddedIdentityService(std::move(worker)));
    // The signals setUser emits here reach nobody, as the service has not been returned yet.
    // Listeners have to ask currentUser() once after connecting, as
    // FirebaseAuthManager::reportInitialState does.
    if (restored.value())
        service->setUser(restored.value());
    if (options.prepareAtOpen)
        service->prepare();
    return service;
}

void EmbeddedIdentityService::prepare() {
    // Tasks run in order: a sign-in asked for after this finds the hash made.
    m_pool.start([w = m_worker.get()] { w->dummyHash(); });
}

EmbeddedIdentityService::EmbeddedIdentityService(std::unique_ptr<Worker> worker)
    : m_worker(std::move(worker)) {
    // One thread gives the tasks their order and lets the Worker do without locks; a higher count
    // would break both.
    m_pool.setMaxThreadCount(1);
}

// Tasks that have not started are dropped and their callbacks do not run. A running task is waited
// for, because it uses m_worker; the result it posts is discarded together with this object.
EmbeddedIdentityService::~EmbeddedIdentityService() {
    m_pool.clear();
    m_pool.waitForDone();
}

template <typename T>
void EmbeddedIdentityService::run(std::function<AuthResult<T>(Worker&)> task,
                                  std::function<void(const AuthResult<T>&)> apply,
                                  QObject* context,
                                  Callback<T> done) {
    // A null context ties the callback to the service itself. With a real context, the pointer
    // turns null when that object dies, and the callback is then skipped.
    QPointer<QObject> target(context ? context : this);
    m_pool.start([this,
                  task = std::move(task),
                  apply = std::move(apply),
                  target = std::move(target),
                  done = std::move(done)]() mutable {
        AuthResult<T> result = task(*m_worker);
        QMetaObject::invokeMethod(
            this,
            [this,
             result = std::move(result),
             apply = std::move(apply),
             target = std::move(target),
             done = std::move(done)]() mutable {
                // apply comes before done, so currentUser() already shows the new state inside the
                // callback. It runs even when the context is gone, because the stored session has
                // changed regardless.
                if (apply)
                    apply(result);
                if (target)
                    deliver(target.data(), std::move(done), std::move(result));
            },
            Qt::QueuedConnection);
    });
}

// User and token are both replaced before either signal goes out, so a slot sees a matching pair.
// Each sign-in makes a new token, also for the same user: 32 bytes become 43 base64url characters
// without padding.
void EmbeddedIdentityService::setUser(const std::optional<AuthUser>& user) {
    const bool hadUser = m_user.has_value();
    m_user = user;
    m_idToken.reset();
    if (user)
        m_idToken = QString::fromLatin1(
            randomBytes(idTokenBytes)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // Signed out before and after: nothing changed, so no signal is sent.
    if (!user && !hadUser)
        return;
    emit authStateChanged(m_user);
    emit idTokenChanged(m_idToken);
}

// Answered from memory, so it does not wait behind a password check that is still running.
void EmbeddedIdentityService::getIdToken(QObject* context, Callback<QString> done) {
    if (!m_idToken) {
        deliver<QString>(
            context,
            std::move(done),
            AuthError{AuthErrorCode::NoCurrentUser, QStringLiteral("No user is signed in.")});
        return;
    }
    deliver<QString>(context, std::move(done), *m_idToken);
}

void EmbeddedIdentityService::signInWithEmailAndPassword(const QString& email,
                                                         const QString& password,
                                                         QObject* context,
                                                         Callback<AuthUser> done) {
    // std::function needs a copyable callable; the shared pointer lets copies of the task share
    // one SecretBytes instead of duplicating the password.
    auto secret = std::make_shared<SecretBytes>(password.toUtf8());
    run<AuthUser>([email, secret](Worker& w) { return w.signIn(email, secret->view()); },
                  [this](const AuthResult<AuthUser>& user) {
                      // A failed attempt leaves the user who was signed in before untouched.
                      if (user)
                          setUser(*user);
                  },
                  context,
                  std::move(done));
}

void EmbeddedIdentityService::createUserWithEmailAndPassword(const QString& email,
                                                             const QString& password,
                                                             QObject* context,
                                                             Callback<AuthUser> done) {
    auto secret = std::make_shared<SecretBytes>(password.toUtf8());
    run<AuthUser>([email, secret](Worker& w) { return w.createUser(email, secret->view()); },
                  [this](const AuthResult<AuthUser>& user) {
                      // createUser has already started a session for the new account, so success
                      // here means signed in, with no separate sign-in call.
                      if (user)
                          setUser(*user);
                  },
                  context,
                  std::move(done));
}

void EmbeddedIdentityService::signInWithCredential(const AuthCredential& credential,
                                                   QObject* context,
                                                   Callback<AuthUser> done) {
    Q_UNUSED(credential)
    deliver<AuthUser>(
        context,
        std::move(done),
        AuthError{AuthErrorCode::OperationNotAllowed,
                  QStringLiteral("Google sign-in is not available: it needs the hosted identity "
                                 "service, and accounts are kept on this computer.")});
}

// Queued like the other tasks: a sign-in requested earlier finishes first and is then signed out.
void EmbeddedIdentityService::signOut(QObject* context, Callback<Done> done) {
    // The user is signed out in this run even when the saved session could
    // not be removed; the failure then says so.
    run<Done>([](Worker& w) { return w.signOut(); },
              [this](const AuthStatus&) { setUser(std::nullopt); },
              context,
              std::move(done));
}

void EmbeddedIdentityService::sendPasswordResetEmail(const QString& email,
                                                     QObject* context,
                                                     Callback<Done> done) {
    Q_UNUSED(email)
    deliver<Done>(
        context,
        std::move(done),
        AuthError{AuthErrorCode::OperationNotAllowed,
                  QStringLiteral("Password reset emails cannot be sent: accounts are kept on "
                                 "this computer and no mail server is configured.")});
}

} // namespace tc
