#pragma once

#include <QByteArray>

#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/grpcpp.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tc::hosted::testing {

// A gRPC server on 127.0.0.1 that answers every method with a script, for
// what the emulator cannot do (answer "unauthenticated", drop a stream on
// cue). It speaks raw bytes: responses are hand-encoded ListenResponses.
class ScriptedListenServer {
public:
    struct Call {
        std::vector<QByteArray> responses; // written once the first request arrives
        // Ends the call after the responses; nullopt leaves it open.
        std::optional<grpc::StatusCode> endWith;
    };
    struct Seen {
        std::string method;
        std::multimap<std::string, std::string> metadata;
        std::vector<QByteArray> requests;
    };

    // Call n follows calls[n]; calls past the end follow the last one.
    explicit ScriptedListenServer(std::vector<Call> calls);
    ~ScriptedListenServer();

    QString host() const;
    std::vector<Seen> seen() const;
    // Writes one more response on call n, after its scripted ones, while the
    // call is open; false when it is not.
    bool push(std::size_t call, const QByteArray& response);
    // Ends call n with the code once its responses are written; false when
    // it is not open.
    bool end(std::size_t call, grpc::StatusCode code);

    // Encoded ListenResponses: a target change for every target.
    static QByteArray
    targetChange(int type, const QByteArray& resumeToken = {}, bool readTime = false);
    // A document_change of the document `name` (a full name) for the target,
    // updated at the given second.
    static QByteArray documentChange(const QString& name, int targetId, int updateSecond);
    // The target id a ListenRequest removes (remove_target), if it does.
    static std::optional<int> removedTarget(const QByteArray& request);

    static constexpr int kCurrent = 3;
    static constexpr int kNoChange = 0;
    static constexpr int kAdd = 1;

private:
    class Reactor;
    class Service;
    friend class Reactor;

    std::vector<Call> m_calls;
    mutable std::mutex m_mutex;
    std::vector<Seen> m_seen;
    std::map<std::size_t, Reactor*> m_open; // calls not yet done, by index
    std::unique_ptr<Service> m_service;
    std::unique_ptr<grpc::Server> m_server;
    int m_port = 0;
};

} // namespace tc::hosted::testing
