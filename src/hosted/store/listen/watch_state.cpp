/*
 * Keeps each target's documents in step with the stream's messages and works out when a set is
 * worth delivering. Messages name targets by wire id, which m_keyByWire translates to the caller's
 * key; the two maps are always changed together. Changes only edit the set and mark it touched,
 * and a later global NoChange with a read time compares touched, current targets with what was
 * last delivered. Losing the connection or restarting clears the current flag, so nothing is
 * delivered until the service sends CURRENT again.
 */
#include "hosted/store/listen/watch_state.h"

#include <QJsonValue>

namespace tc::hosted::listen {

int WatchState::add(int key) {
    Target& target = m_targets[key];
    // Ids start at 1, so 0 means the entry was just created by the lookup above. Adding a known
    // key again retires its old wire id, and messages still naming that id are then ignored.
    if (target.wireId != 0)
        m_keyByWire.erase(target.wireId);
    // Also clears the delivered flag, so a re-added target is delivered at its first snapshot even
    // if its set is the same as before.
    target = Target{};
    target.wireId = m_nextWireId++;
    m_keyByWire[target.wireId] = key;
    return target.wireId;
}

int WatchState::remove(int key) {
    auto it = m_targets.find(key);
    if (it == m_targets.end())
        return 0;
    const int wire = it->second.wireId;
    m_keyByWire.erase(wire);
    m_targets.erase(it);
    return wire;
}

// True when there are no targets at all, so a caller that needs at least one must check empty()
// too.
bool WatchState::allCurrent() const {
    for (const auto& [key, target] : m_targets) {
        if (!target.current)
            return false;
    }
    return true;
}

std::vector<int> WatchState::keys() const {
    std::vector<int> out;
    out.reserve(m_targets.size());
    for (const auto& [key, target] : m_targets)
        out.push_back(key);
    return out;
}

int WatchState::wireId(int key) const {
    auto it = m_targets.find(key);
    return it == m_targets.end() ? 0 : it->second.wireId;
}

std::string WatchState::resumeToken(int key) const {
    auto it = m_targets.find(key);
    return it == m_targets.end() ? std::string() : it->second.resumeToken;
}

// Null for an id that was retired or never given out, which is how late messages get dropped. The
// lookup by key cannot miss, because an id is erased whenever its target goes.
WatchState::Target* WatchState::byWire(int wireId) {
    auto it = m_keyByWire.find(wireId);
    if (it == m_keyByWire.end())
        return nullptr;
    return &m_targets.at(it->second);
}

std::vector<WatchState::Delivery> WatchState::targetChange(ChangeType type,
                                                           const std::vector<int>& wireIds,
                                                           const std::string& resumeToken,
                                                           bool hasReadTime,
                                                           const std::optional<Error>& cause) {
    std::vector<Delivery> out;
    std::vector<Target*> affected;
    // An empty list selects every target, while unknown ids in a non-empty list are skipped.
    if (wireIds.empty()) {
        for (auto& [key, target] : m_targets)
            affected.push_back(&target);
    } else {
        for (int wire : wireIds) {
            if (Target* target = byWire(wire))
                affected.push_back(target);
        }
    }

    switch (type) {
    case ChangeType::Remove:
        if (cause) {
            // Walks the ids rather than the affected targets, because a delivery needs the key and
            // remove() destroys the target. An id listed twice is no longer found the second time,
            // so the failure is reported once.
            for (int wire : wireIds) {
                auto it = m_keyByWire.find(wire);
                if (it == m_keyByWire.end())
                    continue;
                // Copied before remove() erases the map entry that the iterator points to.
                const int key = it->second;
                out.push_back({key, *cause});
                remove(key);
            }
        }
        return out;
    case ChangeType::Reset:
        // The set is sent again before the next snapshot.
        for (Target* target : affected) {
            // The current flag stays as it is; only the documents go. If the same set is sent
            // again before the snapshot, the comparison below finds no difference and nothing is
            // delivered.
            target->docs.clear();
            target->touched = true;
        }
        break;
    case ChangeType::Current:
        for (Target* target : affected) {
            target->current = true;
            target->touched = true;
        }
        break;
    case ChangeType::Add:
    case ChangeType::NoChange:
        break;
    }

    // A token resumes a consistent target; one still loading its initial
    // set starts again from scratch.
    if (!resumeToken.empty()) {
        // Runs after the switch, so a CURRENT message that carries a token already counts as
        // current here and its token is kept.
        for (Target* target : affected) {
            if (target->current)
                target->resumeToken = resumeToken;
        }
    }

    if (type == ChangeType::NoChange && wireIds.empty() && hasReadTime) {
        for (auto& [key, target] : m_targets) {
            if (!target.current || !target.touched)
                continue;
            // Cleared before the comparison, so an unchanged set is not compared again at every
            // snapshot until another message touches it.
            target.touched = false;
            std::map<QString, QString> stamps;
            for (const auto& [name, doc] : target.docs)
                stamps.emplace(name, doc.value(QStringLiteral("updateTime")).toString());
            // With {a: T1, b: T1} last delivered, a change of b to T2 or the loss of b makes the
            // stamps differ and the set goes out; a re-sent b at T1 does not. The delivered flag
            // lets an empty first set through, which would otherwise equal the empty
            // lastDelivered.
            if (target.delivered && stamps == target.lastDelivered)
                continue;
            target.delivered = true;
            target.lastDelivered = std::move(stamps);
            std::vector<QJsonObject> docs;
            docs.reserve(target.docs.size());
            for (const auto& [name, doc] : target.docs)
                docs.push_back(doc);
            out.push_back({key, std::move(docs)});
        }
    }
    return out;
}

void WatchState::documentChanged(const QJsonObject& doc,
                                 const std::vector<int>& wireIds,
                                 const std::vector<int>& removedWireIds) {
    const QString name = doc.value(QStringLiteral("name")).toString();
    for (int wire : wireIds) {
        if (Target* target = byWire(wire)) {
            target->docs[name] = doc;
            target->touched = true;
        }
    }
    // One message can add the document to some targets and take it out of others, for example when
    // an edit makes it stop matching one query.
    documentGone(name, removedWireIds);
}

void WatchState::documentGone(const QString& name, const std::vector<int>& removedWireIds) {
    for (int wire : removedWireIds) {
        if (Target* target = byWire(wire)) {
            // Erasing a name the set does not hold is harmless: the target is still marked
            // touched, but the stamps come out equal.
            target->docs.erase(name);
            target->touched = true;
        }
    }
}

std::optional<int> WatchState::existenceFilter(int wireId, int count) {
    auto wire = m_keyByWire.find(wireId);
    if (wire == m_keyByWire.end())
        return std::nullopt;
    const int key = wire->second;
    Target& target = m_targets.at(key);
    // Only the sizes are compared. With 5 documents held and a count of 4, the target under wire
    // id 3 moves to the next free id and is emptied; with a count of 5 nothing changes.
    if (static_cast<int>(target.docs.size()) == count)
        return std::nullopt;
    // Listen again from scratch: the set comes anew, CURRENT follows.
    m_keyByWire.erase(wire);
    target.wireId = m_nextWireId++;
    m_keyByWire[target.wireId] = key;
    target.docs.clear();
    // Resuming from the old token would bring only later changes, not the whole set that was just
    // dropped.
    target.resumeToken.clear();
    target.current = false;
    target.touched = true;
    return target.wireId;
}

void WatchState::connectionLost() {
    // Touched need not be set here, since the CURRENT that makes the target deliverable again sets
    // it.
    for (auto& [key, target] : m_targets)
        target.current = false;
}

void WatchState::restartAll() {
    for (auto& [key, target] : m_targets) {
        target.docs.clear();
        target.resumeToken.clear();
        target.current = false;
        // Makes the next snapshot compare even when the new set is empty, so a target last
        // delivered with 3 documents is then delivered with none.
        target.touched = true;
    }
}

ErrorCode errorCodeFromStatus(int code) {
    // The cases are the numeric gRPC status codes, which keeps gRPC's headers out of this class.
    // Numbers without a case, such as 2 or 4, become Unknown.
    switch (code) {
    case 1:
        return ErrorCode::Cancelled;
    case 3:
        return ErrorCode::InvalidArgument;
    case 5:
        return ErrorCode::NotFound;
    case 6:
        return ErrorCode::AlreadyExists;
    case 7:
        return ErrorCode::PermissionDenied;
    case 8:
        return ErrorCode::ResourceExhausted;
    case 9:
        return ErrorCode::FailedPrecondition;
    case 10:
        return ErrorCode::Aborted;
    case 11:
        return ErrorCode::OutOfRange;
    case 12:
        return ErrorCode::Unimplemented;
    case 13:
        return ErrorCode::Internal;
    case 14:
        return ErrorCode::Unavailable;
    case 15:
        return ErrorCode::DataLoss;
    case 16:
        return ErrorCode::Unauthenticated;
    default:
        return ErrorCode::Unknown;
    }
}

} // namespace tc::hosted::listen
