#include "hosted/store/listen/listen_worker.h"

#include "hosted/store/listen/listen_call.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QUrl>

#include <mutex>
#include <utility>

namespace tc::hosted::listen {

// Debug output (message kinds and call ends, never tokens) is off unless enabled
// with QT_LOGGING_RULES="tunecrate.hosted.listen.debug=true".
Q_LOGGING_CATEGORY(lcListen, "tunecrate.hosted.listen", QtInfoMsg)

// Where the call's gRPC threads post to: the worker while it exists.
struct CallSink {
    std::mutex mutex;
    ListenWorker* worker = nullptr;

    // Runs f(worker) on the worker's thread, unless the worker is gone.
    void post(std::function<void(ListenWorker*)> f) {
        std::lock_guard lock(mutex);
        if (worker) {
            QMetaObject::invokeMethod(
                worker, [w = worker, f = std::move(f)] { f(w); }, Qt::QueuedConnection);
        }
    }
};

namespace {

std::vector<int> idsOf(const google::protobuf::RepeatedField<int32_t>& ids) {
    return {ids.begin(), ids.end()};
}

// A token failure that asking again cannot mend: nobody is signed in, the
// session is over, the app is misconfigured. Anything else (unavailable: the
// network is down after a suspend, or the identity service is) passes.
bool isFinalTokenFailure(ErrorCode code) {
    switch (code) {
    case ErrorCode::Unauthenticated:
    case ErrorCode::PermissionDenied:
    case ErrorCode::InvalidArgument:
    case ErrorCode::NotFound:
    case ErrorCode::FailedPrecondition:
    case ErrorCode::Unimplemented:
        return true;
    default:
        return false;
    }
}

} // namespace

ListenWorker::ListenWorker(HostedConfig config, ListenOptions options, Hooks hooks)
    : m_config(std::move(config)),
      m_options(std::move(options)),
      m_clock(m_options.clock ? m_options.clock : &m_ownClock),
      m_hooks(std::move(hooks)),
      m_sink(std::make_shared<CallSink>()),
      m_backoff(m_options.backoffInitialMs, m_options.backoffMaxMs) {
    m_sink->worker = this;
    // Parented so that moveToThread() takes them along.
    m_reconnectTimer.setParent(this);
    m_idleTimer.setParent(this);
    m_stallTimer.setParent(this);
    m_pruneTimer.setParent(this);
    m_pruneTimer.setSingleShot(true);
    m_pruneTimer.setInterval(100);
    connect(&m_pruneTimer, &QTimer::timeout, this, [this] { pruneRetired(); });
    m_stallTimer.setSingleShot(true);
    m_stallTimer.setInterval(kStallMs);
    connect(&m_stallTimer, &QTimer::timeout, this, [this] {
        qCDebug(lcListen) << "call stalled; reconnecting";
        closeCall();
        m_state.connectionLost();
        failedForNow(false);
    });
    m_reconnectTimer.setSingleShot(true);
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(kIdleCloseMs);
    connect(&m_reconnectTimer, &QTimer::timeout, this, [this] { connectNow(false); });
    connect(&m_idleTimer, &QTimer::timeout, this, [this] {
        if (m_state.empty())
            closeCall();
    });
}

ListenWorker::~ListenWorker() {
    std::lock_guard lock(m_sink->mutex);
    m_sink->worker = nullptr;
}

void ListenWorker::addTarget(int key, const v1::Target& target) {
    m_idleTimer.stop();
    m_targets[key] = target;
    m_state.add(key);
    if (m_call)
        sendAdd(key);
    else if (!m_tokenPending && !m_reconnectTimer.isActive())
        connectNow(false);
}

void ListenWorker::removeTarget(int key) {
    m_targets.erase(key);
    const int wire = m_state.remove(key);
    if (wire != 0 && m_call)
        sendRemove(wire);
    if (m_state.empty()) {
        m_reconnectTimer.stop();
        m_idleTimer.start();
    }
}

void ListenWorker::connectNow(bool forceRefresh) {
    if (m_state.empty() || m_tokenPending)
        return;
    m_tokenPending = true;
    m_tokenForced = forceRefresh || std::exchange(m_forceNextToken, false);
    m_hooks.needToken(++m_tokenRequest, m_tokenForced);
}

void ListenWorker::failedForNow(bool slowDown) {
    if (++m_failures >= m_options.failuresBeforeNotLive)
        setLive(false);
    if (m_state.empty())
        return;
    if (slowDown)
        m_backoff.toMax();
    const int delay = m_backoff.nextDelayMs();
    qCDebug(lcListen) << "reconnecting in" << delay << "ms; failures in a row:" << m_failures;
    if (m_options.reconnectScheduled)
        m_options.reconnectScheduled(delay);
    m_reconnectTimer.start(delay);
}

void ListenWorker::setLive(bool live) {
    if (live == m_live)
        return;
    m_live = live;
    if (m_hooks.liveChanged)
        m_hooks.liveChanged(live);
}

void ListenWorker::userChanged(const QString& uid) {
    if (uid == m_user)
        return;
    m_user = uid;
    qCDebug(lcListen) << "signed-in user changed; the call starts again";
    // An answer to a token request made before is the previous user's.
    ++m_tokenRequest;
    m_tokenPending = false;
    m_tokenForced = false;
    m_forceNextToken = false;
    m_refreshed = false;
    m_token.clear();
    m_reconnectTimer.stop();
    closeCall();
    // What the previous user's call made of each target goes with it.
    m_state.restartAll();
    m_backoff.reset();
    m_failures = 0;
    connectNow(false);
}

void ListenWorker::tokenArrived(quint64 request, const Result<QString>& token) {
    if (request != m_tokenRequest)
        return;
    m_tokenPending = false;
    if (!token.ok()) {
        if (isFinalTokenFailure(token.error().code)) {
            failAll(token.error());
            return;
        }
        // Asked again after the backoff; a refresh that failed is a refresh
        // again (the token it replaces was refused).
        qCDebug(lcListen) << "no token for now:" << token.error().toString();
        m_forceNextToken = m_tokenForced;
        failedForNow(false);
        return;
    }
    m_token = token.value();
    if (!m_state.empty() && !m_call)
        openCall();
}

void ListenWorker::openCall() {
    const QString db = m_config.databaseName();
    const std::string target = m_config.firestoreGrpcTarget().toStdString();
    auto credentials = m_config.firestoreUsesTls()
                           ? grpc::SslCredentials(grpc::SslCredentialsOptions())
                           : grpc::InsecureChannelCredentials();
    // A fresh channel per call: a reconnection follows our backoff, not the
    // channel's own (which can wait minutes after an outage). Pings keep
    // watch on a quiet call, however long it stays quiet.
    const int pingEveryMs =
        m_config.firestoreUsesTls() ? m_options.keepaliveTimeMs : m_options.emulatorKeepaliveTimeMs;
    grpc::ChannelArguments arguments;
    arguments.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, pingEveryMs);
    arguments.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, m_options.keepaliveTimeoutMs);
    arguments.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 0);
    arguments.SetInt(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
    arguments.SetInt(GRPC_ARG_HTTP2_MIN_SENT_PING_INTERVAL_WITHOUT_DATA_MS, pingEveryMs);
    auto channel = grpc::CreateCustomChannel(target, credentials, arguments);
    const std::multimap<std::string, std::string> metadata{
        {"authorization", "Bearer " + m_token.toStdString()},
        {"google-cloud-resource-prefix", db.toStdString()},
        {"x-goog-request-params", "database=" + QUrl::toPercentEncoding(db).toStdString()},
    };
    const quint64 generation = ++m_generation;
    m_callOpenedMs = m_clock->nowMs();
    m_callConsistent = false;
    std::weak_ptr<CallSink> sink = m_sink;
    m_call = ListenCall::start(
        channel,
        metadata,
        [sink, generation](v1::ListenResponse response) {
            if (auto s = sink.lock()) {
                s->post([generation, r = std::move(response)](ListenWorker* w) {
                    w->onResponse(generation, r);
                });
            }
        },
        [sink, generation](const grpc::Status& status) {
            if (auto s = sink.lock()) {
                const int code = status.error_code();
                const QString message = QString::fromStdString(status.error_message());
                s->post([generation, code, message](ListenWorker* w) {
                    w->onDone(generation, code, message);
                });
            }
        });
    for (int key : m_state.keys())
        sendAdd(key);
}

void ListenWorker::watchForStall() {
    if (m_call && !m_state.allCurrent())
        m_stallTimer.start();
    else
        m_stallTimer.stop();
}

void ListenWorker::closeCall() {
    m_stallTimer.stop();
    if (!m_call)
        return;
    ++m_generation; // its onDone is no news
    m_call->cancel();
    retireCall();
}

void ListenWorker::retireCall() {
    if (m_call)
        m_retired.push_back(std::move(m_call));
    m_call.reset();
    pruneRetired();
}

void ListenWorker::pruneRetired() {
    std::erase_if(m_retired,
                  [](const std::shared_ptr<ListenCall>& call) { return call->finished(); });
    // A call whose onDone is still returning goes on the next round.
    if (!m_retired.empty())
        m_pruneTimer.start();
}

void ListenWorker::shutdown() {
    m_reconnectTimer.stop();
    m_idleTimer.stop();
    closeCall();
    for (auto& call : m_retired) {
        // A call gRPC has not finished with in time is left to it.
        if (!call->waitDone(2000))
            new std::shared_ptr<ListenCall>(std::move(call)); // NOLINT: deliberately leaked
    }
    m_retired.clear();
    m_pruneTimer.stop();
}

void ListenWorker::sendAdd(int key) {
    v1::ListenRequest request;
    request.set_database(m_config.databaseName().toStdString());
    v1::Target* target = request.mutable_add_target();
    *target = m_targets.at(key);
    target->set_target_id(m_state.wireId(key));
    const std::string token = m_state.resumeToken(key);
    if (!token.empty())
        target->set_resume_token(token);
    m_call->send(std::move(request));
    watchForStall();
}

void ListenWorker::sendRemove(int wireId) {
    v1::ListenRequest request;
    request.set_database(m_config.databaseName().toStdString());
    request.set_remove_target(wireId);
    m_call->send(std::move(request));
}

void ListenWorker::onResponse(quint64 generation, const v1::ListenResponse& response) {
    if (generation != m_generation)
        return;
    qCDebug(lcListen) << "response"
                      << QString::fromStdString(response.ShortDebugString()).left(300);
    // (A response alone is no sign of health: a service that answers and
    // then ends the call at once would be called again at once, forever.)
    switch (response.response_type_case()) {
    case v1::ListenResponse::kTargetChange: {
        const v1::TargetChange& change = response.target_change();
        std::optional<Error> cause;
        if (change.has_cause() && change.cause().code() != 0) {
            cause = Error{errorCodeFromStatus(change.cause().code()),
                          QString::fromStdString(change.cause().message())};
        }
        const auto type = static_cast<WatchState::ChangeType>(change.target_change_type());
        auto deliveries = m_state.targetChange(
            type, idsOf(change.target_ids()), change.resume_token(), change.has_read_time(), cause);
        // A consistent snapshot with every target current: what the
        // listeners have is the database's state.
        if (type == WatchState::ChangeType::NoChange && change.target_ids().empty() &&
            change.has_read_time() && m_state.allCurrent() && !m_state.empty()) {
            m_callConsistent = true;
            m_refreshed = false; // the token was taken
            setLive(true);
        }
        deliverAll(std::move(deliveries));
        break;
    }
    case v1::ListenResponse::kDocumentChange: {
        const v1::DocumentChange& change = response.document_change();
        m_state.documentChanged(documentToJson(change.document()),
                                idsOf(change.target_ids()),
                                idsOf(change.removed_target_ids()));
        break;
    }
    case v1::ListenResponse::kDocumentDelete:
        m_state.documentGone(QString::fromStdString(response.document_delete().document()),
                             idsOf(response.document_delete().removed_target_ids()));
        break;
    case v1::ListenResponse::kDocumentRemove:
        m_state.documentGone(QString::fromStdString(response.document_remove().document()),
                             idsOf(response.document_remove().removed_target_ids()));
        break;
    case v1::ListenResponse::kFilter: {
        const int oldWire = response.filter().target_id();
        const auto count = static_cast<int>(response.filter().count());
        if (auto newWire = m_state.existenceFilter(oldWire, count)) {
            sendRemove(oldWire);
            for (int key : m_state.keys()) {
                if (m_state.wireId(key) == *newWire)
                    sendAdd(key);
            }
        }
        break;
    }
    case v1::ListenResponse::RESPONSE_TYPE_NOT_SET:
        break;
    }
    watchForStall();
}

void ListenWorker::onDone(quint64 generation, int code, const QString& message) {
    if (generation != m_generation) {
        pruneRetired();
        return;
    }
    qCDebug(lcListen) << "call ended" << code << message;
    m_stallTimer.stop();
    retireCall();
    m_state.connectionLost();
    // A healthy call starts the backoff again; this end is then the first
    // failure of a new run.
    if (m_callConsistent && m_clock->nowMs() - m_callOpenedMs >= m_options.healthyAfterMs) {
        m_backoff.reset();
        m_failures = 0;
    }
    if (m_state.empty())
        return;
    switch (code) {
    case grpc::StatusCode::UNAUTHENTICATED:
        if (m_refreshed) {
            failAll(Error{ErrorCode::Unauthenticated, message});
            return;
        }
        m_refreshed = true;
        connectNow(true);
        return;
    case grpc::StatusCode::INVALID_ARGUMENT:
    case grpc::StatusCode::NOT_FOUND:
    case grpc::StatusCode::PERMISSION_DENIED:
    case grpc::StatusCode::FAILED_PRECONDITION:
    case grpc::StatusCode::UNIMPLEMENTED:
        // Asking again would get the same answer (a malformed token, a
        // database that does not exist).
        failAll(Error{errorCodeFromStatus(code), message});
        return;
    default:
        // Anything else may pass: an outage, a restart, an overloaded
        // service (which asked to slow down).
        failedForNow(code == grpc::StatusCode::RESOURCE_EXHAUSTED);
    }
}

void ListenWorker::deliverAll(std::vector<WatchState::Delivery> deliveries) {
    for (auto& delivery : deliveries) {
        if (!delivery.result.ok())
            m_targets.erase(delivery.key);
        m_hooks.deliver(delivery.key, std::move(delivery.result));
    }
    if (m_state.empty() && m_call)
        m_idleTimer.start();
}

void ListenWorker::failAll(const Error& error) {
    m_refreshed = false;
    m_forceNextToken = false;
    std::vector<WatchState::Delivery> failures;
    for (int key : m_state.keys()) {
        m_state.remove(key);
        failures.push_back({key, error});
    }
    closeCall();
    deliverAll(std::move(failures));
}

} // namespace tc::hosted::listen
