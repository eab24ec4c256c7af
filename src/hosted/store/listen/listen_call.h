#pragma once

#include "google/firestore/v1/firestore.grpc.pb.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <grpcpp/grpcpp.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tc::hosted::listen {

namespace v1 = google::firestore::v1;

// One Listen call on gRPC's callback API. onResponse and onDone run on gRPC's
// threads: onResponse for each response in order, then onDone exactly once.
// The owner keeps the call until finished() (it must not be destroyed on
// gRPC's threads, where the last reference to its channel would go too).
//
// Requests are written from outside the reactions (the owner's thread), so
// the call holds itself open (a gRPC hold) until no write can start any more:
// the stream has ended or the owner cancelled, and no write is in flight.
// Without it gRPC could finish the call between the check that it is open
// and the write.
class ListenCall : public grpc::ClientBidiReactor<v1::ListenRequest, v1::ListenResponse> {
public:
    using ResponseFn = std::function<void(v1::ListenResponse)>;
    using DoneFn = std::function<void(const grpc::Status&)>;

    static std::shared_ptr<ListenCall>
    start(const std::shared_ptr<grpc::Channel>& channel,
          const std::multimap<std::string, std::string>& metadata,
          ResponseFn onResponse,
          DoneFn onDone);

    // Queues a request; requests go out in order, one write at a time.
    // Ignored once the call is done.
    void send(v1::ListenRequest request);
    // Ends the call; onDone follows with CANCELLED (or an earlier status).
    void cancel();
    // Waits until onDone has returned, at most timeoutMs; for shutdown.
    bool waitDone(int timeoutMs);
    // onDone has returned: gRPC is done with the call and it may be destroyed.
    bool finished();

    ListenCall(ResponseFn onResponse, DoneFn onDone);

private:
    void OnReadDone(bool ok) override;
    void OnWriteDone(bool ok) override;
    void OnDone(const grpc::Status& status) override;
    void writeNext();
    // With m_mutex held: whether the hold is to be released now (done, and
    // no write in flight). Release it after unlocking.
    bool holdToRelease();

    ResponseFn m_onResponse;
    DoneFn m_onDone;
    std::unique_ptr<v1::Firestore::Stub> m_stub;
    grpc::ClientContext m_context;
    v1::ListenResponse m_response;
    v1::ListenRequest m_writing;

    std::mutex m_mutex;
    std::condition_variable m_doneChanged;
    std::deque<v1::ListenRequest> m_queue;
    bool m_writeInFlight = false;
    bool m_done = false; // no more writes may start
    bool m_holdReleased = false;
    bool m_finished = false; // onDone has returned
};

} // namespace tc::hosted::listen
