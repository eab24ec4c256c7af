#pragma once

#include "core/values/error.h"
#include "hosted/config/hosted_config.h"
#include "hosted/net/token_source.h"
#include "hosted/store/listen_options.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace tc::hosted {

// The live half of the hosted document store: one bidirectional Listen stream
// to the database, shared by every live query and live document. It speaks
// the REST API's JSON forms at its edge (a structured query in, documents
// out: {name, fields, createTime, updateTime}), so the store converts values
// in one place.
//
// Each target's callback receives the target's whole current document set at
// every consistent snapshot in which it changed (and once when the initial
// state is complete), in no particular order: the store orders and compares.
// A document target's set is empty when the document does not exist.
//
// The stream survives a lost connection: it reconnects with jittered backoff
// and re-adds every target with its resume token, so a listener sees neither a
// lost nor a duplicated change; an existence filter that disagrees with the
// local set, or a RESET, rebuilds the target. An "unauthenticated" answer
// refreshes the token once and reconnects. A target the service removes with a
// cause (permission-denied, invalid-argument, ...) gets that failure, with the
// service's code, and is gone.
//
// A token the source cannot give for a passing reason (unavailable: the
// network is down after a suspend or during an outage) is asked for again
// with the same backoff; only a final refusal (nobody signed in, a session a
// refresh cannot mend: unauthenticated) fails every target with its code.
//
// Health (listen_options.h): the backoff starts again only after a healthy
// call, never merely on an answer; after repeated failures in a row the
// stream is not live (liveChanged) and keeps trying at the backoff's slow
// end, live again at its next consistent snapshot. Pings notice a
// connection cut silently. A change of the signed-in user closes the call,
// which carries the previous user's token.
//
// Threading: call from one thread; callbacks come on context's thread, never
// from inside add() and never after remove() or the context's destruction.
// The context's destruction removes its target, as remove() does. The network
// work runs on a worker thread of its own.
class ListenStream : public QObject {
    Q_OBJECT

public:
    struct Target {
        // A query: the parent resource ("projects/P/databases/D/documents" or
        // a document's name) and the structured query in REST JSON form.
        QString parent;
        QJsonObject structuredQuery;
        // Or one document, by its full name (leave the query fields empty).
        QString documentName;
    };
    using SnapshotCallback = std::function<void(Result<std::vector<QJsonObject>>)>;

    ListenStream(HostedConfig config, TokenSource& tokens, QObject* parent = nullptr);
    ListenStream(HostedConfig config,
                 TokenSource& tokens,
                 ListenOptions options,
                 QObject* parent = nullptr);
    ~ListenStream() override;

    // Whether the targets' deliveries are the database's current state (true
    // until repeated failures say otherwise).
    bool isLive() const { return m_live; }

    // The signed-in user's uid (empty: nobody), whenever it changes: a new
    // user's targets never go on a call opened with another's token.
    void setSignedInUser(const QString& uid);

    // Starts listening to the target; returns an id for remove(). The stream
    // connects on the first target and closes some time after the last is
    // removed.
    int add(const Target& target, QObject* context, SnapshotCallback callback);
    void remove(int id);

signals:
    void liveChanged(bool live);

private:
    struct Private;
    std::unique_ptr<Private> d;
    bool m_live = true;
};

} // namespace tc::hosted
