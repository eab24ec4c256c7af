#pragma once

#include "core/values/error.h"

#include <QJsonObject>
#include <QString>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tc::hosted::listen {

// The client side of the Listen protocol, free of the wire: each target's
// document set, resume token and CURRENT flag, fed the service's messages in
// the order they arrive, answering which targets to deliver and when.
//
// A target has a stable key (the caller's id) and a wire id (the target_id on
// the stream); listening again after a disagreeing existence filter gives it a
// new wire id, so late messages about the old one are ignored.
//
// A target is delivered at a consistent snapshot (a NO_CHANGE for every target
// with a read time) when it has been CURRENT since it was (re)added and its
// set differs from the one last delivered (documents compared by name and
// update time), and always at its first snapshot. A service that re-sends a
// RESET and the whole set on every change and one that sends only deltas both
// end up delivering each change once.
class WatchState {
public:
    enum class ChangeType { NoChange = 0, Add = 1, Remove = 2, Current = 3, Reset = 4 };

    struct Delivery {
        int key = 0;
        // The whole set; or the failure that ended the target (it is gone).
        Result<std::vector<QJsonObject>> result;
    };

    // Registers a target; returns its wire id.
    int add(int key);
    // Forgets a target; returns the wire id it had (0 when unknown).
    int remove(int key);
    bool empty() const { return m_targets.empty(); }
    // Every target has been CURRENT since it was (re)added.
    bool allCurrent() const;
    std::vector<int> keys() const;
    int wireId(int key) const;
    // The token to re-add the target with after a reconnection: the last one
    // the service sent while the target was CURRENT (may be empty).
    std::string resumeToken(int key) const;

    // A target_change. wireIds empty means every target. hasReadTime marks a
    // consistent snapshot when the type is NoChange and wireIds is empty. A
    // Remove with a cause fails and forgets its targets.
    std::vector<Delivery> targetChange(ChangeType type,
                                       const std::vector<int>& wireIds,
                                       const std::string& resumeToken,
                                       bool hasReadTime,
                                       const std::optional<Error>& cause);
    // A document_change: doc is the document in REST JSON form.
    void documentChanged(const QJsonObject& doc,
                         const std::vector<int>& wireIds,
                         const std::vector<int>& removedWireIds);
    // A document_delete or document_remove.
    void documentGone(const QString& name, const std::vector<int>& removedWireIds);
    // An existence filter. When count disagrees with the local set the target
    // is rebuilt under a new wire id, returned: the caller removes the old
    // target on the stream and adds the new one without a resume token.
    std::optional<int> existenceFilter(int wireId, int count);

    // The stream was lost: every target waits for CURRENT again; the sets and
    // resume tokens are kept.
    void connectionLost();
    // Every target starts from scratch (another user's view): no set, no
    // resume token, not current. What was last delivered is kept, so a set
    // that comes back the same is not delivered again.
    void restartAll();

private:
    struct Target {
        int wireId = 0;
        std::map<QString, QJsonObject> docs;
        std::string resumeToken;
        bool current = false;
        bool delivered = false;
        bool touched = false;
        std::map<QString, QString> lastDelivered; // name → updateTime
    };
    Target* byWire(int wireId);

    std::map<int, Target> m_targets; // by key
    std::map<int, int> m_keyByWire;
    int m_nextWireId = 1;
};

// The library's failure code for a google.rpc / gRPC status code.
ErrorCode errorCodeFromStatus(int code);

} // namespace tc::hosted::listen
