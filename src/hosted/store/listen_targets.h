#pragma once

#include "hosted/store/listen_stream.h"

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

private:
    ListenStream& m_stream;
};

} // namespace tc::hosted
