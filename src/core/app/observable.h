#pragma once

#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace tc {

// A value that tells its subscribers when it changes.
//
// A write notifies the subscribers synchronously, in the order they
// subscribed, with the new value, but only when the new value differs from the
// current one; the very first write after creation notifies even when the value
// is unchanged. Reading never notifies, and subscribing does not call back with
// the current value.
//
// Re-entrancy (everything runs on one thread):
// - a subscriber cancelled during a notification is not called afterwards,
//   even within the same notification;
// - a subscriber added during a notification hears only later writes;
// - a write made by a subscriber during a notification is delivered in full at
//   once, and the outer notification then stops, so nobody hears the older
//   value after the newer one.
template <typename T> class Observable {
public:
    using Callback = std::function<void(const T&)>;
    using SubscriptionId = quint64;

    explicit Observable(T initial = T{}) : m_value(std::move(initial)) {}

    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& value() const { return m_value; }

    void set(T newValue) {
        const bool first = !m_written;
        m_written = true;
        if (!first && newValue == m_value) {
            return;
        }
        m_value = std::move(newValue);
        const quint64 generation = ++m_generation;
        const T delivered = m_value; // a callback may write again; keep this write's value
        std::vector<SubscriptionId> ids;
        ids.reserve(m_subscribers.size());
        for (const auto& s : m_subscribers) {
            ids.push_back(s.first);
        }
        for (const SubscriptionId id : ids) {
            if (m_generation != generation) {
                return; // a newer write has already been delivered
            }
            const auto it = std::find_if(m_subscribers.begin(),
                                         m_subscribers.end(),
                                         [id](const auto& s) { return s.first == id; });
            if (it == m_subscribers.end()) {
                continue; // cancelled meanwhile
            }
            Callback callback = it->second; // the vector may change during the call
            callback(delivered);
        }
    }

    // Returns an id for cancel(); ids are never reused.
    SubscriptionId subscribe(Callback callback) {
        const SubscriptionId id = m_nextId++;
        m_subscribers.emplace_back(id, std::move(callback));
        return id;
    }

    // Stops notifying a subscriber; false when the id is not subscribed.
    bool cancel(SubscriptionId id) {
        const auto it = std::find_if(m_subscribers.begin(),
                                     m_subscribers.end(),
                                     [id](const auto& s) { return s.first == id; });
        if (it == m_subscribers.end()) {
            return false;
        }
        m_subscribers.erase(it);
        return true;
    }

    size_t subscriberCount() const { return m_subscribers.size(); }

private:
    T m_value;
    bool m_written = false;
    quint64 m_generation = 0;
    SubscriptionId m_nextId = 1;
    std::vector<std::pair<SubscriptionId, Callback>> m_subscribers;
};

} // namespace tc
