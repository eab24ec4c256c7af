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
        // A failure ends the target.
        if (!result.ok() || !entry.context)
            entries.erase(it);
        if (!entry.context)
            return;
        QMetaObject::invokeMethod(
            entry.context,
            [alive = entry.alive, callback = entry.callback, result = std::move(result)] {
                if (*alive)
                    callback(result);
            },
            Qt::AutoConnection);
    }

    void fetchToken(bool forceRefresh) {
        tokens.token(forceRefresh, q, [w = worker](Result<QString> token) {
            QMetaObject::invokeMethod(
                w, [w, token = std::move(token)] { w->tokenArrived(token); }, Qt::QueuedConnection);
        });
    }
};

ListenStream::ListenStream(HostedConfig config, TokenSource& tokens, QObject* parent)
    : QObject(parent),
      d(std::make_unique<Private>(this, std::move(config), tokens)) {
    ListenWorker::Hooks hooks;
    hooks.needToken = [this](bool forceRefresh) {
        QMetaObject::invokeMethod(
            this, [this, forceRefresh] { d->fetchToken(forceRefresh); }, Qt::QueuedConnection);
    };
    hooks.deliver = [this](int id, Result<std::vector<QJsonObject>> result) {
        QMetaObject::invokeMethod(
            this,
            [this, id, result = std::move(result)]() mutable { d->deliver(id, std::move(result)); },
            Qt::QueuedConnection);
    };
    d->worker = new ListenWorker(d->config, std::move(hooks));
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
    d->entries[id] = {context, std::move(callback), std::make_shared<std::atomic<bool>>(true)};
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

void ListenStream::remove(int id) {
    auto it = d->entries.find(id);
    if (it == d->entries.end())
        return;
    *it->second.alive = false;
    d->entries.erase(it);
    QMetaObject::invokeMethod(
        d->worker, [w = d->worker, id] { w->removeTarget(id); }, Qt::QueuedConnection);
}

} // namespace tc::hosted
