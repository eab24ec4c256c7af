#pragma once

#include "emulator_env.h"
#include "hosted/net/token_source.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QObject>

#include <functional>
#include <optional>

namespace tc::testing {

// Real identity tokens from the identity emulator for users with chosen uids
// ("alice", "U1"): the user is created with that uid (an admin request), then
// signed in with a password. Tokens are kept per uid for the process.
//
// As a TokenSource it answers for whoever `uid()` names now, and fails with
// unauthenticated when it names nobody. A forced refresh signs in again and
// is counted.
class EmulatorUserTokens : public hosted::TokenSource {
public:
    EmulatorUserTokens(EmulatorEnv env, std::function<std::optional<QString>()> uid);

    void token(bool forceRefresh, QObject* context, Callback done) override;

    // The token of uid, waiting for the emulator (for set-up outside callbacks).
    Result<QString> tokenOf(const QString& uid);

    int forcedRefreshes = 0;

private:
    void signIn(const QString& uid, std::function<void(Result<QString>)> done);

    EmulatorEnv m_env;
    std::function<std::optional<QString>()> m_uid;
    QNetworkAccessManager m_network;
    QObject m_owner;
};

// Inspection and set-up on the Firestore emulator with the owner's bypass of
// the rules (never for what a test checks the rules with). Each call waits.
class FirestoreAdmin {
public:
    explicit FirestoreAdmin(EmulatorEnv env) : m_env(std::move(env)) {}

    // Deletes every document of the project's database.
    bool reset();
    // The document at path ("users/alice") in REST form, or none when missing.
    std::optional<QJsonObject> document(const QString& path);
    // Commits REST writes ({update: ...}) as the owner.
    bool commit(const QJsonArray& writes);
    QString databaseName() const;

private:
    EmulatorEnv m_env;
    QNetworkAccessManager m_network;
};

} // namespace tc::testing
