#pragma once

#include "core/values/error.h"
#include "hosted/config/hosted_config.h"
#include "hosted/net/backoff.h"
#include "hosted/net/token_source.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

namespace tc::hosted {

// The key the search client sends. Answers like TokenSource::token: once, on
// the context's thread, never from inside the call, never after the context
// is gone. forceRefresh asks for a new key (the service refused the last one).
class SearchKeySource {
public:
    using Callback = std::function<void(Result<QString>)>;

    SearchKeySource() = default;
    SearchKeySource(const SearchKeySource&) = delete;
    SearchKeySource& operator=(const SearchKeySource&) = delete;
    virtual ~SearchKeySource() = default;

    virtual void key(bool forceRefresh, QObject* context, Callback done) = 0;
    // Whether a refused key is worth asking again for (a per-user key that
    // may have expired); a fixed key is not.
    virtual bool refreshes() const = 0;
};

// A single-user installation's key from the configuration file, as it is.
class ConfiguredSearchKey final : public SearchKeySource {
public:
    explicit ConfiguredSearchKey(QString key) : m_key(std::move(key)) {}
    void key(bool forceRefresh, QObject* context, Callback done) override;
    bool refreshes() const override { return false; }

private:
    QString m_key;
};

// The signed-in user's own search key, from the deployment's callable
// function "searchKey" (HostedConfig::functionUrl): POST {"data": {}} with
// the user's identity token, answered {"result": {"key", "valid_until",
// "expires_in"}}. The key lets its holder find only records the user may
// read, in the app's three indexes, for expires_in seconds (an hour).
//
// The key is fetched as soon as a user signs in (userChanged), kept in memory
// only (never on disk, never logged), and fetched again before it runs out:
// refreshAfter() into its life, by a timer and, should the timer be late
// (a suspended computer), by the next search that asks. Its age is measured
// on the steady clock from its arrival, so this computer's wall clock does
// not matter. Asks that come while a fetch runs wait for it. A change of user
// forgets the key at once; an answer fetched for the previous user is
// dropped. Nobody signed in fails with unauthenticated, without a request.
// A refused identity token (401) is refreshed once.
class UserSearchKeys final : public QObject, public SearchKeySource {
    Q_OBJECT

public:
    // network and clock must outlive this.
    UserSearchKeys(const HostedConfig& config,
                   TokenSource& tokens,
                   QNetworkAccessManager& network,
                   const SteadyClock& clock);

    void key(bool forceRefresh, QObject* context, Callback done) override;
    bool refreshes() const override { return true; }

    // The signed-in user's uid, or none after a sign-out.
    void userChanged(const std::optional<QString>& uid);

    // When a key of this lifetime is fetched again: five minutes before its
    // end, or a tenth of its life before the end when that is less.
    static qint64 refreshAfterMs(qint64 lifetimeMs);
    // Fetches made so far (for tests).
    int fetches() const { return m_fetches; }

private:
    struct Waiter {
        QPointer<QObject> context;
        Callback done;
    };
    void fetch(bool refreshToken);
    void finish(quint64 generation, Result<QString> result, qint64 lifetimeMs);
    static void answer(const Waiter& waiter, const Result<QString>& result);

    QUrl m_url;
    TokenSource& m_tokens;
    QNetworkAccessManager& m_network;
    const SteadyClock& m_clock;
    std::optional<QString> m_uid;
    // Changes with every change of user: answers for an older one are dropped.
    quint64 m_generation = 0;
    std::optional<QString> m_key;
    qint64 m_staleAtMs = 0; // on m_clock
    bool m_fetching = false;
    std::vector<Waiter> m_waiters;
    QTimer m_refresh;
    int m_fetches = 0;
};

} // namespace tc::hosted
