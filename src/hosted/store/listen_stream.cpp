#include "hosted/store/listen_stream.h"

#include "hosted/store/listen/listen_worker.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <map>

namespace tc::hosted {

using listen::ListenWorker;

struct ListenStream::Private {
    struct Entry {
        QPointer<QObject> context;
        SnapshotCallback callback;
        // Cleared by remove(): a delivery already posted to the context's
        // thread checks it there.
        std::shared_ptr<std::atomic<bool>> alive;
        // The context's destruction removes the target.
        QMetaObject::Connection contextGone;
    };

    ListenStream* q = nullptr;
    HostedConfig config;
    TokenSource& tokens;
    QThread thread;
    ListenWorker* worker = nullptr;
    std::map<int, Entry> entries;
    int nextId = 1;

    Private(ListenStream* owner, HostedConfig hostedConfig, TokenSource& tokenSource)
        : q(owner),
          config(std::move(hostedConfig)),
          tokens(tokenSource) {}

    // On the stream's thread.
    void deliver(int id, Result<std::vector<QJsonObject>> result) {
        auto it = entries.find(id);
        if (it == entries.end())
            return;
        Entry entry = it->second;
        // The context died before its destruction was handled here: the
        // target goes on the wire too.
        if (!entry.context) {
            q->remove(id);
            return;
        }
        // A failure ends the target (the worker has dropped it already).
        if (!result.ok()) {
            QObject::disconnect(entry.contextGone);
            entries.erase(it);
        }
        QMetaObject::invokeMethod(
            entry.context,
            [alive = entry.alive, callback = entry.callback, result = std::move(result)] {
                if (*alive)
                    callback(result);
            },
            Qt::AutoConnection);
    }

    void fetchToken(quint64 request, bool forceRefresh) {
        tokens.token(forceRefresh, q, [w = worker, request](Result<QString> token) {
            QMetaObject::invokeMethod(
                w,
                [w, request, token = std::move(token)] { w->tokenArrived(request, token); },
                Qt::QueuedConnection);
        });
    }
};

ListenStream::ListenStream(HostedConfig config, TokenSource& tokens, QObject* parent)
    : ListenStream(std::move(config), tokens, ListenOptions(), parent) {}

ListenStream::ListenStream(HostedConfig config,
                           TokenSource& tokens,
                           ListenOptions options,
                           QObject* parent)
    : QObject(parent),
      d(std::make_unique<Private>(this, std::move(config), tokens)) {
    ListenWorker::Hooks hooks;
    hooks.needToken = [this](quint64 request, bool forceRefresh) {
        QMetaObject::invokeMethod(
            this,
            [this, request, forceRefresh] { d->fetchToken(request, forceRefresh); },
            Qt::QueuedConnection);
    };
    hooks.liveChanged = [this](bool live) {
        QMetaObject::invokeMethod(
            this,
            [this, live] {
                if (live == m_live)
                    return;
                m_live = live;
                emit liveChanged(live);
            },
            Qt::QueuedConnection);
    };
    hooks.deliver = [this](int id, Result<std::vector<QJsonObject>> result) {
        QMetaObject::invokeMethod(
            this,
            [this, id, result = std::move(result)]() mutable { d->deliver(id, std::move(result)); },
            Qt::QueuedConnection);
    };
    d->worker = new ListenWorker(d->config, std::move(options), std::move(hooks));
    d->worker->moveToThread(&d->thread);
    d->thread.setObjectName(QStringLiteral("ListenStream"));
    d->thread.start();
}

ListenStream::~ListenStream() {
    QMetaObject::invokeMethod(
        d->worker, [w = d->worker] { w->shutdown(); }, Qt::BlockingQueuedConnection);
    d->thread.quit();
    d->thread.wait();
    delete d->worker;
}

int ListenStream::add(const Target& target, QObject* context, SnapshotCallback callback) {
    const int id = d->nextId++;
    Private::Entry& entry = d->entries[id];
    entry.context = context;
    entry.callback = std::move(callback);
    entry.alive = std::make_shared<std::atomic<bool>>(true);
    // Queued when the context lives on another thread; a delivery that gets
    // here first finds the context gone and removes the target itself.
    if (context)
        entry.contextGone = connect(context, &QObject::destroyed, this, [this, id] { remove(id); });
    auto wire = listen::wireTarget(target.parent, target.structuredQuery, target.documentName);
    if (!wire.ok()) {
        QMetaObject::invokeMethod(
            this,
            [this, id, error = wire.error()] { d->deliver(id, error); },
            Qt::QueuedConnection);
        return id;
    }
    QMetaObject::invokeMethod(
        d->worker,
        [w = d->worker, id, t = std::move(wire).value()] { w->addTarget(id, t); },
        Qt::QueuedConnection);
    return id;
}

void ListenStream::setSignedInUser(const QString& uid) {
    QMetaObject::invokeMethod(
        d->worker, [w = d->worker, uid] { w->userChanged(uid); }, Qt::QueuedConnection);
}

void ListenStream::remove(int id) {
    auto it = d->entries.find(id);
    if (it != d->entries.end()) {
        *it->second.alive = false;
        QObject::disconnect(it->second.contextGone);
        d->entries.erase(it);
    }
    // Always told: the entry may have gone already (a failure, the context's
    // death) while the worker still holds the target; removing a target it
    // does not hold is nothing to it, and ids are never reused.
    QMetaObject::invokeMethod(
        d->worker, [w = d->worker, id] { w->removeTarget(id); }, Qt::QueuedConnection);
}

} // namespace tc::hosted
