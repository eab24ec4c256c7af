#pragma once

#include "core/values/error.h"
#include "hosted/config/hosted_config.h"
#include "hosted/net/backoff.h"
#include "hosted/store/listen/proto_json.h"
#include "hosted/store/listen/watch_state.h"
#include "hosted/store/listen_options.h"

#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace grpc {
class Status;
}

namespace tc::hosted::listen {

class ListenCall;
struct CallSink;

// The connection half of the live-query stream, living on a worker thread:
// one Listen call at a time, its targets, reconnection with jittered backoff
// and token refresh. Every public method runs on the worker's thread (post
// with QMetaObject::invokeMethod); the hooks run there too and must post on.
//
// Health: the backoff starts again only after a healthy call (every target
// consistent, and open for ListenOptions::healthyAfterMs); a call that ends
// before is one more failure, and after failuresBeforeNotLive of them in a
// row the stream is not live until a consistent snapshot arrives again.
class ListenWorker : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        // Asks for the identity token; tokenArrived() answers with the same
        // request number (an answer to an older request is ignored).
        std::function<void(quint64 request, bool forceRefresh)> needToken;
        // A snapshot of the target, or the failure that ended it.
        std::function<void(int key, Result<std::vector<QJsonObject>>)> deliver;
        // The stream became live or not live.
        std::function<void(bool live)> liveChanged;
    };

    ListenWorker(HostedConfig config, ListenOptions options, Hooks hooks);
    ~ListenWorker() override;

    void addTarget(int key, const v1::Target& target);
    void removeTarget(int key);
    void tokenArrived(quint64 request, const Result<QString>& token);
    // Another user signed in (or nobody): the open call carries the previous
    // user's token, so it is closed, and every target is listened to afresh
    // on a new call with the new user's token.
    void userChanged(const QString& uid);
    // Ends the call and waits (briefly) until gRPC is done with it.
    void shutdown();

    // How long the call stays open after the last target is removed.
    static constexpr int kIdleCloseMs = 30'000;
    // A call on which targets wait for CURRENT and nothing has arrived for
    // this long is given up and made again (the emulator can stall a
    // resumed call after a restart).
    static constexpr int kStallMs = 15'000;

private:
    void connectNow(bool forceRefresh);
    // A call or a token request failed for a passing reason: one more failure
    // in a row, and the reconnection after the backoff's delay (at the cap
    // when the service asked for a pause).
    void failedForNow(bool slowDown);
    void setLive(bool live);
    void openCall();
    void closeCall();
    void retireCall();
    void pruneRetired();
    void watchForStall();
    void onResponse(quint64 generation, const v1::ListenResponse& response);
    void onDone(quint64 generation, int code, const QString& message);
    void sendAdd(int key);
    void sendRemove(int wireId);
    void deliverAll(std::vector<WatchState::Delivery> deliveries);
    void failAll(const Error& error);

    HostedConfig m_config;
    ListenOptions m_options;
    SteadyClock m_ownClock;
    const SteadyClock* m_clock;
    Hooks m_hooks;
    std::shared_ptr<CallSink> m_sink;
    std::shared_ptr<ListenCall> m_call;
    // Ended calls that gRPC may still be finishing; destroyed here, on this
    // thread, once finished.
    std::vector<std::shared_ptr<ListenCall>> m_retired;
    quint64 m_generation = 0;
    WatchState m_state;
    std::map<int, v1::Target> m_targets; // by key, without id or token
    Backoff m_backoff;
    // Failures in a row since the last healthy call.
    int m_failures = 0;
    bool m_live = true;
    // The open call: when it opened (m_clock) and whether every target has
    // been consistent on it.
    qint64 m_callOpenedMs = 0;
    bool m_callConsistent = false;
    // The signed-in user the call's token belongs to.
    QString m_user;
    quint64 m_tokenRequest = 0;
    QTimer m_reconnectTimer;
    QTimer m_idleTimer;
    QTimer m_stallTimer;
    QTimer m_pruneTimer;
    QString m_token;
    bool m_tokenPending = false;
    // The token asked for is a forced refresh.
    bool m_tokenForced = false;
    // A forced refresh failed for a passing reason: the next request forces
    // one again.
    bool m_forceNextToken = false;
    // A refreshed token was asked for and no consistent snapshot has come
    // since: a second "unauthenticated" gives up.
    bool m_refreshed = false;
};

} // namespace tc::hosted::listen
