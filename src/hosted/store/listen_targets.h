#pragma once

#include "core/store/subscription.h"
#include "hosted/store/listen_stream.h"

#include <functional>

namespace tc::hosted {

// What the hosted document store needs of the live stream: targets added and
// removed, with ListenStream's contract (whole document sets in REST form at
// each changed snapshot, callbacks on the context's thread, never from inside
// add() and never after remove()). Tests put a scripted stream behind it.
class ListenTargets {
public:
    ListenTargets() = default;
    ListenTargets(const ListenTargets&) = delete;
    ListenTargets& operator=(const ListenTargets&) = delete;
    virtual ~ListenTargets() = default;

    virtual int add(const ListenStream::Target& target,
                    QObject* context,
                    ListenStream::SnapshotCallback callback) = 0;
    virtual void remove(int id) = 0;

    // Whether the deliveries are current (ListenStream::isLive), and each
    // change of it, on context's thread until the subscription ends.
    virtual bool isLive() const { return true; }
    virtual Subscription watchLive(QObject* context, std::function<void(bool live)> changed) {
        (void)context;
        (void)changed;
        return Subscription();
    }
};

// The live stream itself behind the interface.
class ListenStreamTargets final : public ListenTargets {
public:
    explicit ListenStreamTargets(ListenStream& stream) : m_stream(stream) {}
    int add(const ListenStream::Target& target,
            QObject* context,
            ListenStream::SnapshotCallback callback) override {
        return m_stream.add(target, context, std::move(callback));
    }
    void remove(int id) override { m_stream.remove(id); }
    bool isLive() const override { return m_stream.isLive(); }
    Subscription watchLive(QObject* context, std::function<void(bool live)> changed) override {
        const QMetaObject::Connection connection =
            QObject::connect(&m_stream, &ListenStream::liveChanged, context, std::move(changed));
        return Subscription([connection] { QObject::disconnect(connection); });
    }

private:
    ListenStream& m_stream;
};

} // namespace tc::hosted
