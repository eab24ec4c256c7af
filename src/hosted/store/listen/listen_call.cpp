/*
 * Runs one bidirectional Listen stream, passing requests from the owner's thread to gRPC and
 * responses back to a handler. Writes form a chain: send starts it when idle, and each finished
 * write starts the next until the queue is empty. The mutex guards the queue and the flags, while
 * handlers and gRPC operations run outside it. Whichever of cancel, a failed read or the last
 * write comes last releases the hold, which lets OnDone run.
 */
#include "hosted/store/listen/listen_call.h"

#include <chrono>

namespace tc::hosted::listen {

ListenCall::ListenCall(ResponseFn onResponse, DoneFn onDone)
    : m_onResponse(std::move(onResponse)),
      m_onDone(std::move(onDone)) {}

std::shared_ptr<ListenCall>
ListenCall::start(const std::shared_ptr<grpc::Channel>& channel,
                  const std::multimap<std::string, std::string>& metadata,
                  ResponseFn onResponse,
                  DoneFn onDone) {
    auto call = std::make_shared<ListenCall>(std::move(onResponse), std::move(onDone));
    call->m_stub = v1::Firestore::NewStub(channel);
    for (const auto& [key, value] : metadata)
        call->m_context.AddMetadata(key, value);
    call->m_stub->async()->Listen(&call->m_context, call.get());
    // The hold and the first read are set up before StartCall, so the call cannot finish before
    // the hold exists.
    call->AddHold();
    call->StartRead(&call->m_response);
    call->StartCall();
    return call;
}

// Returns true at most once per call, so the single AddHold is matched by a single RemoveHold.
bool ListenCall::holdToRelease() {
    if (!m_done || m_writeInFlight || m_holdReleased)
        return false;
    m_holdReleased = true;
    return true;
}

void ListenCall::cancel() {
    bool release = false;
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
        m_queue.clear();
        release = holdToRelease();
    }
    m_context.TryCancel();
    // Done after unlocking, since OnDone may follow and takes the same mutex.
    if (release)
        RemoveHold();
}

void ListenCall::send(v1::ListenRequest request) {
    {
        std::lock_guard lock(m_mutex);
        if (m_done)
            return;
        m_queue.push_back(std::move(request));
        // If B is sent while A is being written, B just waits in the queue; OnWriteDone for A
        // picks it up.
        if (m_writeInFlight)
            return;
        m_writeInFlight = true;
    }
    writeNext();
}

// Called with m_writeInFlight set by this thread: it alone touches m_writing.
void ListenCall::writeNext() {
    bool write = false;
    bool release = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.empty() || m_done) {
            m_writeInFlight = false;
            release = holdToRelease();
        } else {
            // m_writeInFlight stays set: the hold keeps the call open until
            // the write is done.
            m_writing = std::move(m_queue.front());
            m_queue.pop_front();
            write = true;
        }
    }
    // gRPC is given only a pointer, so m_writing must stay untouched until OnWriteDone.
    if (write)
        StartWrite(&m_writing);
    else if (release)
        RemoveHold();
}

void ListenCall::OnWriteDone(bool ok) {
    if (!ok) {
        // The stream is broken; its read ends too, and then OnDone.
        bool release = false;
        {
            std::lock_guard lock(m_mutex);
            m_queue.clear();
            m_writeInFlight = false;
            release = holdToRelease();
        }
        if (release)
            RemoveHold();
        return;
    }
    writeNext();
}

void ListenCall::OnReadDone(bool ok) {
    if (!ok) {
        // The stream has ended: no write starts any more.
        bool release = false;
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
            m_queue.clear();
            release = holdToRelease();
        }
        if (release)
            RemoveHold();
        return;
    }
    m_onResponse(std::move(m_response));
    m_response.Clear();
    // Started only after the handler has returned, as m_response is reused; this also keeps
    // responses in order.
    StartRead(&m_response);
}

void ListenCall::OnDone(const grpc::Status& status) {
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
        m_queue.clear();
    }
    // Called without the lock, so the handler may itself use send, cancel or finished without a
    // deadlock.
    m_onDone(status);
    // Nothing touches the call after the unlock: its owner may destroy it
    // as soon as it sees m_finished.
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_doneChanged.notify_all();
}

bool ListenCall::finished() {
    std::lock_guard lock(m_mutex);
    return m_finished;
}

bool ListenCall::waitDone(int timeoutMs) {
    std::unique_lock lock(m_mutex);
    // The predicate also covers a call that finished before the wait began; on a timeout the
    // result is false.
    return m_doneChanged.wait_for(
        lock, std::chrono::milliseconds(timeoutMs), [this] { return m_finished; });
}

} // namespace tc::hosted::listen
