/*
 * Plays scripted answers to gRPC calls on a loopback port, encoding and decoding the protobuf
 * bytes by hand. Each incoming call gets an index in arrival order, a record of its metadata and
 * requests, and a reactor that plays the script entry for that index. The reactor holds its
 * responses back until the first request arrives, then writes them one at a time and finishes if
 * the script gives a status. Tests reach an open call by its index, to add a response or end it,
 * while gRPC threads run the reactions. The server's mutex guards the records and the open calls,
 * and is taken before a reactor's own mutex.
 */
#include "listen_scripted_server.h"

#include <QString>

namespace tc::hosted::testing {
namespace {

// Writes seven bits a byte, lowest first, with the high bit set on all but the last byte. For
// example 300 becomes AC 02: 300 & 0x7f is 44, or AC with the high bit, and 300 >> 7 is 2.
void appendVarint(QByteArray& out, quint64 value) {
    while (value >= 0x80) {
        out.append(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.append(static_cast<char>(value));
}

// The key is the field number shifted left by three, plus wire type 2 for length-delimited: field
// 4 gives 34. The length must precede the bytes, so nested messages are built from the inside out.
void appendField(QByteArray& out, int field, const QByteArray& bytes) {
    appendVarint(out, static_cast<quint64>(field) << 3 | 2);
    appendVarint(out, static_cast<quint64>(bytes.size()));
    out.append(bytes);
}

// Reads a varint at pos; false when the bytes end first.
bool readVarint(const QByteArray& in, qsizetype& pos, quint64& value) {
    value = 0;
    // The shift limit stops at ten bytes, the longest a 64-bit varint can be, so a longer run of
    // continuation bytes also returns false.
    for (int shift = 0; pos < in.size() && shift < 64; shift += 7) {
        const auto byte = static_cast<quint8>(in[pos++]);
        value |= static_cast<quint64>(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

// A message may be spread over several slices, so they are joined before any parsing or searching.
QByteArray toBytes(const grpc::ByteBuffer& buffer) {
    std::vector<grpc::Slice> slices;
    (void)buffer.Dump(&slices);
    QByteArray out;
    for (const grpc::Slice& slice : slices)
        out.append(reinterpret_cast<const char*>(slice.begin()),
                   static_cast<qsizetype>(slice.size()));
    return out;
}

} // namespace

QByteArray
ScriptedListenServer::targetChange(int type, const QByteArray& resumeToken, bool readTime) {
    QByteArray change;
    // Type 0 is the protobuf default and is left off the wire, as is an empty token. With neither
    // these nor a read time, the response still holds an empty target change.
    if (type != 0) {
        appendVarint(change, 1 << 3); // target_change_type
        appendVarint(change, static_cast<quint64>(type));
    }
    if (!resumeToken.isEmpty())
        appendField(change, 4, resumeToken);
    if (readTime) {
        QByteArray timestamp;
        appendVarint(timestamp, 1 << 3); // seconds
        appendVarint(timestamp, 1);
        appendField(change, 6, timestamp);
    }
    QByteArray response;
    appendField(response, 2, change); // ListenResponse.target_change
    return response;
}

QByteArray
ScriptedListenServer::documentChange(const QString& name, int targetId, int updateSecond) {
    QByteArray timestamp;
    appendVarint(timestamp, 1 << 3); // seconds
    appendVarint(timestamp, static_cast<quint64>(updateSecond));
    QByteArray document;
    appendField(document, 1, name.toUtf8());
    appendField(document, 3, timestamp); // create_time
    appendField(document, 4, timestamp); // update_time
    QByteArray targets;
    appendVarint(targets, static_cast<quint64>(targetId));
    QByteArray change;
    appendField(change, 1, document);
    appendField(change, 5, targets); // target_ids, packed
    QByteArray response;
    appendField(response, 3, change); // ListenResponse.document_change
    return response;
}

// Walks the top-level fields until it meets the removal. A request that ends without one, such as
// one that adds a target, gives nullopt. Removing target 5 is the bytes 18 05: key 24 is field 3
// with wire type 0.
std::optional<int> ScriptedListenServer::removedTarget(const QByteArray& request) {
    qsizetype pos = 0;
    while (pos < request.size()) {
        quint64 key = 0;
        quint64 value = 0;
        if (!readVarint(request, pos, key))
            return std::nullopt;
        switch (key & 7) {
        case 0: // varint
            if (!readVarint(request, pos, value))
                return std::nullopt;
            if (key >> 3 == 3) // ListenRequest.remove_target
                return static_cast<int>(value);
            break;
        case 2: // length-delimited: skip it
            if (!readVarint(request, pos, value))
                return std::nullopt;
            pos += static_cast<qsizetype>(value);
            break;
        default: // not in a ListenRequest
            return std::nullopt;
        }
    }
    return std::nullopt;
}

class ScriptedListenServer::Reactor : public grpc::ServerGenericBidiReactor {
public:
    // Reading starts here, but gRPC runs no reaction until CreateReactor has returned the reactor,
    // by which time it is listed in m_open.
    Reactor(ScriptedListenServer& server, std::size_t index, Call call)
        : m_server(server),
          m_index(index),
          m_call(std::move(call)) {
        StartRead(&m_in);
    }

    void OnReadDone(bool ok) override {
        // No more requests will come, because the client closed its side or the call broke. If the
        // call has already been finished, this changes nothing.
        if (!ok) {
            finish(grpc::Status::OK);
            return;
        }
        bool first = false;
        {
            std::lock_guard lock(m_server.m_mutex);
            m_server.m_seen[m_index].requests.push_back(toBytes(m_in));
            first = !m_started;
            // Guarded by the server's mutex, not the reactor's: push() reads it with that mutex
            // held by its caller.
            m_started = true;
        }
        if (first)
            writeNext();
        StartRead(&m_in);
    }

    void OnCancel() override { finish(grpc::Status::CANCELLED); }
    void OnDone() override {
        {
            std::lock_guard lock(m_server.m_mutex);
            m_server.m_open.erase(m_index);
        }
        // gRPC calls nothing on the reactor after OnDone. It leaves m_open first, so push() and
        // end() cannot find a deleted reactor.
        delete this;
    }

    // With the server's mutex held.
    bool push(const QByteArray& response) {
        std::lock_guard lock(m_mutex);
        if (m_finished)
            return false;
        m_call.responses.push_back(response);
        // Before the first request, or during a write, the response only joins the queue, and a
        // later writeNext() sends it. True therefore means accepted, not delivered.
        if (m_started && !m_writing)
            writeNext();
        return true;
    }

    // With the server's mutex held.
    bool end(grpc::StatusCode code) {
        std::lock_guard lock(m_mutex);
        if (m_finished)
            return false;
        // With responses still queued or being written, the status is only noted, and writeNext()
        // finishes with it once they have gone out.
        m_call.endWith = code;
        if (!m_writing && m_next >= m_call.responses.size()) {
            m_finished = true;
            Finish(grpc::Status(code, "scripted"));
        }
        return true;
    }

    void OnWriteDone(bool ok) override {
        {
            std::lock_guard lock(m_mutex);
            m_writing = false;
        }
        if (ok)
            writeNext();
    }

private:
    void writeNext() {
        std::lock_guard lock(m_mutex);
        // gRPC allows one outstanding write per call, so OnWriteDone drives the next one.
        if (m_writing || m_finished)
            return;
        if (m_next < m_call.responses.size()) {
            const QByteArray& bytes = m_call.responses[m_next++];
            grpc::Slice slice(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            // The slice copies the bytes, so m_call.responses may grow meanwhile. The buffer is a
            // member because it must outlive the write.
            m_out = grpc::ByteBuffer(&slice, 1);
            m_writing = true;
            StartWrite(&m_out);
            return;
        }
        if (m_call.endWith && !m_finished) {
            m_finished = true;
            Finish(grpc::Status(*m_call.endWith, "scripted"));
        }
    }

    void finish(const grpc::Status& status) {
        std::lock_guard lock(m_mutex);
        if (m_finished)
            return;
        // A call may be finished only once, yet a lost client can bring both a failed read and a
        // cancellation.
        m_finished = true;
        Finish(status);
    }

    ScriptedListenServer& m_server;
    std::size_t m_index;
    Call m_call;
    grpc::ByteBuffer m_in;
    grpc::ByteBuffer m_out;
    // Recursive: a reaction may run inline from a Start call.
    std::recursive_mutex m_mutex;
    std::size_t m_next = 0;
    bool m_started = false;
    bool m_writing = false;
    bool m_finished = false;
};

class ScriptedListenServer::Service : public grpc::CallbackGenericService {
public:
    explicit Service(ScriptedListenServer& server) : m_server(server) {}

    grpc::ServerGenericBidiReactor*
    CreateReactor(grpc::GenericCallbackServerContext* context) override {
        Seen seen;
        seen.method = context->method();
        for (const auto& [key, value] : context->client_metadata())
            seen.metadata.emplace(std::string(key.data(), key.size()),
                                  std::string(value.data(), value.size()));
        std::size_t index = 0;
        {
            std::lock_guard lock(m_server.m_mutex);
            index = m_server.m_seen.size();
            m_server.m_seen.push_back(std::move(seen));
        }
        const auto& calls = m_server.m_calls;
        // Calls beyond the script repeat its last entry: with two entries, the fifth call has
        // index 4 and plays entry 1. The script needs at least one entry.
        auto* reactor = new Reactor(m_server, index, calls[std::min(index, calls.size() - 1)]);
        std::lock_guard lock(m_server.m_mutex);
        m_server.m_open[index] = reactor;
        return reactor;
    }

private:
    ScriptedListenServer& m_server;
};

ScriptedListenServer::ScriptedListenServer(std::vector<Call> calls)
    : m_calls(std::move(calls)),
      m_service(std::make_unique<Service>(*this)) {
    grpc::ServerBuilder builder;
    // Port 0 lets the system pick a free port, which is stored in m_port when the server starts.
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &m_port);
    // Clients here ping far more often than a service would allow.
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, 10);
    // Zero strikes means no limit, so frequent pings do not make the server drop the connection.
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_PING_STRIKES, 0);
    builder.RegisterCallbackGenericService(m_service.get());
    m_server = builder.BuildAndStart();
}

ScriptedListenServer::~ScriptedListenServer() {
    // Calls the script leaves open are cancelled at the deadline. Their OnDone takes the server's
    // mutex, so it must not be held here.
    m_server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2));
    m_server->Wait();
}

QString ScriptedListenServer::host() const {
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

bool ScriptedListenServer::push(std::size_t call, const QByteArray& response) {
    // Holding the mutex throughout keeps the reactor alive, since OnDone needs it before deleting.
    // A call that is unknown or already over gives false.
    std::lock_guard lock(m_mutex);
    auto it = m_open.find(call);
    return it != m_open.end() && it->second->push(response);
}

bool ScriptedListenServer::end(std::size_t call, grpc::StatusCode code) {
    std::lock_guard lock(m_mutex);
    auto it = m_open.find(call);
    return it != m_open.end() && it->second->end(code);
}

// Returns a copy, because gRPC threads keep adding calls and requests.
std::vector<ScriptedListenServer::Seen> ScriptedListenServer::seen() const {
    std::lock_guard lock(m_mutex);
    return m_seen;
}

} // namespace tc::hosted::testing
