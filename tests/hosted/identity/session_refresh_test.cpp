// Keeping the session: which refresh failures end it and which are tried
// again after a pause, a secret store that cannot be read for now, token
// lifetimes that must not start a refresh loop, and long refresh tokens,
// against a loopback stand-in for the identity service and a fake clock.
#include "hosted/identity/identity_errors.h"
#include "identity_fixture.h"
#include "support/loopback_http_server.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

namespace tc::testing {
namespace {

QByteArray serviceError(int status, const char* message) {
    return QJsonDocument(
               QJsonObject{{QStringLiteral("error"),
                            QJsonObject{{QStringLiteral("code"), status},
                                        {QStringLiteral("message"), QLatin1String(message)}}}})
        .toJson(QJsonDocument::Compact);
}

// A secret store whose reads fail while `failing` holds.
class FlakySecretStore final : public hosted::SecretStore {
public:
    explicit FlakySecretStore(QByteArray secret) : m_secret(std::move(secret)) {}

    void read(QObject* context, Callback<std::optional<QByteArray>> done) override {
        ++reads;
        answer<std::optional<QByteArray>>(
            context,
            std::move(done),
            failing ? Result<std::optional<QByteArray>>(Error{
                          ErrorCode::Unavailable, QStringLiteral("The collection is locked.")})
                    : Result<std::optional<QByteArray>>(std::optional<QByteArray>(m_secret)));
    }
    void write(const QByteArray& secret, QObject* context, Callback<Done> done) override {
        m_secret = secret;
        answer<Done>(context, std::move(done), Done{});
    }
    void remove(QObject* context, Callback<Done> done) override {
        ++removes;
        answer<Done>(context, std::move(done), Done{});
    }
    QString describe() const override { return QStringLiteral("test keychain"); }

    bool failing = true;
    int reads = 0;
    int removes = 0;

private:
    template <typename T> static void answer(QObject* context, Callback<T> done, Result<T> result) {
        QMetaObject::invokeMethod(
            context, [done, result] { done(result); }, Qt::QueuedConnection);
    }
    QByteArray m_secret;
};

class SessionRefreshTest : public IdentityFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(identity.listen());
        identity.setHandler([this](const HttpRequest& request) {
            if (request.path().endsWith(QLatin1String("/token"))) {
                refreshTokensSent << QUrlQuery(QString::fromLatin1(request.body))
                                         .queryItemValue(QStringLiteral("refresh_token"),
                                                         QUrl::FullyDecoded);
                return refreshAnswer;
            }
            QJsonObject answer{{QStringLiteral("idToken"), QStringLiteral("id-1")},
                               {QStringLiteral("refreshToken"), refreshToken},
                               {QStringLiteral("localId"), QStringLiteral("u1")},
                               {QStringLiteral("email"), QStringLiteral("a@example.com")}};
            if (!signInExpiresIn.isUndefined())
                answer.insert(QStringLiteral("expiresIn"), signInExpiresIn);
            return HttpResponse::json(200, QJsonDocument(answer).toJson());
        });
        start(stubConfig());
    }

    hosted::HostedConfig stubConfig() const {
        hosted::HostedConfig c = config();
        c.authEmulatorHost = QStringLiteral("127.0.0.1:%1").arg(identity.port());
        return c;
    }
    // A new run on a folder without a session.
    void freshRun() {
        QFile::remove(sessionPath());
        QFile::remove(profilePath());
        start(stubConfig());
        refreshTokensSent.clear();
    }
    // The service on a fake clock that moves only when told.
    void useFakeClock() {
        service->setClock([this] { return now; });
    }
    static HttpResponse refreshed(const QJsonValue& expiresIn = QStringLiteral("3600")) {
        QJsonObject answer{{QStringLiteral("id_token"), QStringLiteral("id-2")},
                           {QStringLiteral("refresh_token"), QStringLiteral("r-2")},
                           {QStringLiteral("user_id"), QStringLiteral("u1")}};
        if (!expiresIn.isUndefined())
            answer.insert(QStringLiteral("expires_in"), expiresIn);
        return HttpResponse::json(200, QJsonDocument(answer).toJson());
    }
    Result<QString> token(bool force) {
        std::optional<Result<QString>> answer;
        service->token(force, &context, [&](Result<QString> r) { answer = r; });
        EXPECT_TRUE(waitFor([&] { return answer.has_value(); }, 10000));
        return answer.value_or(Error{ErrorCode::Unknown, QStringLiteral("no answer")});
    }
    qsizetype refreshRequests() const { return refreshTokensSent.size(); }

    LoopbackHttpServer identity;
    QString refreshToken = QStringLiteral("r-1");
    QJsonValue signInExpiresIn = QStringLiteral("3600");
    HttpResponse refreshAnswer = refreshed();
    QStringList refreshTokensSent;
    qint64 now = 1'700'000'000'000;
};

struct RefreshFailureCase {
    const char* name;
    HttpResponse answer;
    bool endsSession;
};

// Only the service's session-ending answers sign the user out. Everything
// else keeps the session, is not asked again before a pause has passed (the
// identity token in hand serves meanwhile), and is tried again after it.
TEST_F(SessionRefreshTest, OnlySessionEndingAnswersSignOutAndTheRestWaitForAPause) {
    const std::vector<RefreshFailureCase> cases = {
        {"throttled (429)",
         HttpResponse::json(429, serviceError(429, "TOO_MANY_ATTEMPTS_TRY_LATER")),
         false},
        {"a proxy asking for its own sign-in (407)",
         HttpResponse{407, {{"Proxy-Authenticate", "Basic"}}, "Proxy Authentication Required"},
         false},
        {"server failure (500)",
         HttpResponse::json(500, serviceError(500, "Internal error")),
         false},
        {"unavailable (503)", HttpResponse::json(503, "{}"), false},
        {"no answer", HttpResponse::dropped(), false},
        {"a 400 the client does not know",
         HttpResponse::json(400, serviceError(400, "SOMETHING_NEW")),
         false},
        {"expired refresh token",
         HttpResponse::json(400, serviceError(400, "TOKEN_EXPIRED")),
         true},
        {"revoked refresh token",
         HttpResponse::json(400, serviceError(400, "INVALID_REFRESH_TOKEN")),
         true},
        {"deleted user", HttpResponse::json(400, serviceError(400, "USER_NOT_FOUND")), true},
        {"disabled user", HttpResponse::json(400, serviceError(400, "USER_DISABLED")), true},
        {"another project's token",
         HttpResponse::json(400, serviceError(400, "INVALID_ID_TOKEN")),
         true},
    };
    for (const RefreshFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        freshRun();
        useFakeClock();
        refreshAnswer = c.answer;
        ASSERT_TRUE(signIn(QStringLiteral("a@example.com"), QStringLiteral("secret12")).ok());
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(sessionPath()); }));
        QSignalSpy states(service.get(), &IdentityService::authStateChanged);

        const Result<QString> failed = token(true); // a client found the token refused
        ASSERT_FALSE(failed.ok());
        // (Qt sends a request again by itself once when its connection
        // closes unanswered.)
        const qsizetype asked = refreshRequests();
        EXPECT_GE(asked, 1);
        if (c.endsSession) {
            EXPECT_EQ(failed.error().code, ErrorCode::Unauthenticated);
            EXPECT_FALSE(service->currentUser());
            EXPECT_EQ(states.count(), 1);
            EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(sessionPath()); }));
            EXPECT_FALSE(QFileInfo::exists(profilePath()));
            continue;
        }
        EXPECT_EQ(failed.error().code, ErrorCode::Unavailable) << str(failed.error().message);
        EXPECT_TRUE(service->currentUser());
        EXPECT_EQ(states.count(), 0) << "the user saw a sign-out";
        EXPECT_TRUE(QFileInfo::exists(sessionPath()));
        EXPECT_TRUE(QFileInfo::exists(profilePath()));

        // Within the pause: not asked again; the valid token serves.
        EXPECT_FALSE(token(true).ok());
        const AuthResult<QString> inHand = idToken();
        ASSERT_TRUE(inHand.ok());
        EXPECT_EQ(*inHand, QStringLiteral("id-1"));
        EXPECT_EQ(refreshRequests(), asked) << "asked again without a pause";

        // After the pause (at most a second the first time) it is tried again.
        now += 1001;
        refreshAnswer = refreshed();
        const Result<QString> again = token(true);
        ASSERT_TRUE(again.ok()) << again.error().toString().toStdString();
        EXPECT_EQ(*again, QStringLiteral("id-2"));
        EXPECT_EQ(refreshRequests(), asked + 1);
        EXPECT_EQ(states.count(), 0);
    }
}

// The pauses grow while the failures go on, and a success starts them over.
TEST_F(SessionRefreshTest, ThePausesDoubleUpToAMinute) {
    useFakeClock();
    ASSERT_TRUE(signIn(QStringLiteral("a@example.com"), QStringLiteral("secret12")).ok());
    refreshAnswer = HttpResponse::json(503, "{}");
    // The n-th pause lies in [cap / 2, cap], cap = min(60 s, 1 s * 2^n): the
    // service is asked again only once that much time has passed.
    const qint64 caps[] = {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
    for (const qint64 cap : caps) {
        const qsizetype before = refreshRequests();
        ASSERT_FALSE(token(true).ok());
        ASSERT_EQ(refreshRequests(), before + 1) << "cap " << cap;
        now += cap / 2 - 1;
        EXPECT_FALSE(token(true).ok());
        EXPECT_EQ(refreshRequests(), before + 1) << "asked again before half of " << cap << " ms";
        now += cap / 2 + 1;
    }
    EXPECT_TRUE(service->currentUser());
}

// A keychain that cannot be read now (locked, its service not started yet)
// is not a lost session: the profile and the saved token stay, the failure
// says why, and the next try after the pause signs the token in.
TEST_F(SessionRefreshTest, AKeychainReadFailureKeepsTheSavedSessionAndSaysSo) {
    ASSERT_TRUE(signIn(QStringLiteral("a@example.com"), QStringLiteral("secret12")).ok());
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(sessionPath()); }));
    // The next run, with the token in a keychain that is locked.
    auto flaky = std::make_unique<FlakySecretStore>("r-1");
    FlakySecretStore& keychain = *flaky;
    manager.reset();
    service = std::make_unique<hosted::HostedIdentityService>(
        stubConfig(), std::move(flaky), profilePath());
    useFakeClock();
    ASSERT_TRUE(service->currentUser());
    QSignalSpy states(service.get(), &IdentityService::authStateChanged);

    const Result<QString> locked = token(false);
    ASSERT_FALSE(locked.ok());
    EXPECT_EQ(locked.error().code, ErrorCode::Unavailable);
    EXPECT_TRUE(locked.error().message.contains(QStringLiteral("test keychain")))
        << str(locked.error().message);
    EXPECT_TRUE(locked.error().message.contains(QStringLiteral("The collection is locked.")))
        << str(locked.error().message);
    EXPECT_TRUE(locked.error().message.contains(QStringLiteral("still signed in")))
        << str(locked.error().message);
    EXPECT_TRUE(service->currentUser());
    EXPECT_EQ(states.count(), 0);
    EXPECT_TRUE(QFileInfo::exists(profilePath()));
    EXPECT_EQ(keychain.removes, 0) << "the token was removed from the keychain";
    EXPECT_EQ(refreshRequests(), 0);

    keychain.failing = false;
    now += 1001;
    const Result<QString> unlocked = token(false);
    ASSERT_TRUE(unlocked.ok()) << unlocked.error().toString().toStdString();
    EXPECT_EQ(refreshTokensSent, QStringList{QStringLiteral("r-1")});
    EXPECT_EQ(states.count(), 0);
}

// A lifetime that is missing, zero, negative, tiny or not a number must not
// make the token stale at once, over and over.
TEST_F(SessionRefreshTest, AMissingOrShortLifetimeStartsNoRefreshLoop) {
    const std::vector<std::pair<const char*, QJsonValue>> cases = {
        {"missing", QJsonValue(QJsonValue::Undefined)},
        {"zero", QStringLiteral("0")},
        {"negative", QStringLiteral("-5")},
        {"five seconds", QStringLiteral("5")},
        {"not a number", QStringLiteral("soon")},
        {"a JSON number", 1},
    };
    for (const auto& [name, expiresIn] : cases) {
        SCOPED_TRACE(name);
        freshRun();
        signInExpiresIn = expiresIn;
        refreshAnswer = refreshed(expiresIn);
        ASSERT_TRUE(signIn(QStringLiteral("a@example.com"), QStringLiteral("secret12")).ok());
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(idToken().ok());
            QTest::qWait(40);
        }
        // At most the one refresh of a token that was short-lived from the
        // start; a loop makes hundreds.
        EXPECT_LE(refreshRequests(), 1);
    }
}

// The service's refresh tokens can be long; the saved one must come back
// whole after a restart.
TEST_F(SessionRefreshTest, ALongRefreshTokenSurvivesARestart) {
    refreshToken = QString(3000, QLatin1Char('A')) + QStringLiteral("-end_of.token~");
    ASSERT_TRUE(signIn(QStringLiteral("a@example.com"), QStringLiteral("secret12")).ok());
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(sessionPath()); }));
    start(stubConfig()); // the next run
    ASSERT_TRUE(service->currentUser());
    const Result<QString> restored = token(false);
    ASSERT_TRUE(restored.ok()) << restored.error().toString().toStdString();
    EXPECT_EQ(refreshTokensSent, QStringList{refreshToken});
}

} // namespace
} // namespace tc::testing
