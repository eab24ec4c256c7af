#pragma once

// Writes a small library for the signed-in user straight into the store, as
// the dialogs would, and reads documents back: what the main-screen tests
// need to set up and to check what is stored.

#include "core/auth/firebase_auth_manager.h"
#include "core/store/document_store.h"

#include <QObject>
#include <QString>
#include <QTest>

#include <optional>

namespace library_seed {

// The instance pointer is dereferenced unchecked, so the auth manager must exist before any helper
// here is called.
inline tc::FirebaseAuthManager& auth() {
    return *tc::FirebaseAuthManager::instance();
}

// Needs a signed-in user, as the current reference is used without a check.
inline tc::DocumentReference me() {
    return *auth().currentUserReference();
}

inline tc::Value readers(const QString& uid) {
    return tc::Value(tc::ValueList{tc::Value(uid)});
}

// Commits `batch` and waits for it; false on a failure.
inline bool commit(tc::WriteBatch batch) {
    QObject context;
    // Empty means no answer yet, so a timeout and a reported failure can be told apart while
    // waiting; both return false.
    std::optional<bool> ok;
    auth().store().commit(std::move(batch), &context, [&](const tc::Status& s) { ok = s.ok(); });
    return QTest::qWaitFor([&] { return ok.has_value(); }, 5000) && *ok;
}

inline std::optional<tc::ValueMap> read(const tc::DocumentReference& reference) {
    QObject context;
    std::optional<tc::Result<tc::DocumentSnapshot>> got;
    auth().store().getDocument(
        reference, &context, [&](tc::Result<tc::DocumentSnapshot> s) { got = std::move(s); });
    // The second test asks the Result itself, so a store error gives nullopt just as a timeout
    // does.
    if (!QTest::qWaitFor([&] { return got.has_value(); }, 5000) || !*got)
        return std::nullopt;
    return (*got)->data;
}

// Who made and last changed a document, as the app writes it: the signed-in
// user (the rules want the editor named in every edit, and a test's bare
// updates keep these).
inline void addEditors(tc::ValueMap& data) {
    data.insert(QStringLiteral("created_by"), tc::Value(me()));
    data.insert(QStringLiteral("updated_by"), tc::Value(me()));
    data.insert(QStringLiteral("deleted_by"), tc::Value(me()));
}

inline tc::ValueMap withEditors(tc::ValueMap data) {
    addEditors(data);
    return data;
}

inline tc::ValueMap setData(const QString& name, bool deleted = false) {
    const QString uid = me().id();
    return withEditors({{QStringLiteral("set_name"), tc::Value(name)},
                        {QStringLiteral("order"), tc::Value(-10.0)},
                        {QStringLiteral("is_deleted"), tc::Value(deleted)},
                        {QStringLiteral("owner_ref"), tc::Value(me())},
                        {QStringLiteral("read_allowed"), readers(uid)},
                        {QStringLiteral("write_allowed"), readers(uid)}});
}

inline tc::ValueMap playlistData(const tc::DocumentReference& set, const QString& name) {
    const QString uid = me().id();
    return withEditors({{QStringLiteral("set_ref"), tc::Value(set)},
                        {QStringLiteral("playlist_name"), tc::Value(name)},
                        {QStringLiteral("order"), tc::Value(-10.0)},
                        {QStringLiteral("is_deleted"), tc::Value(false)},
                        {QStringLiteral("owner_ref"), tc::Value(me())},
                        {QStringLiteral("read_allowed"), readers(uid)},
                        {QStringLiteral("write_allowed"), readers(uid)}});
}

inline tc::ValueMap trackData(const tc::DocumentReference& playlist,
                              const QString& name,
                              double order,
                              qint64 duration = 1,
                              const QString& fileUrl = QString()) {
    const QString uid = me().id();
    // A stored file that does not exist here: the row shows its player, which
    // plays nothing until asked.
    const QString url = fileUrl.isNull() ? QStringLiteral("file:///nonexistent/tunecrate-seed/") +
                                               name + QStringLiteral(".wav")
                                         : fileUrl;
    return withEditors({{QStringLiteral("playlist_ref"), tc::Value(playlist)},
                        {QStringLiteral("track_name"), tc::Value(name)},
                        {QStringLiteral("track_file_url"), tc::Value(url)},
                        {QStringLiteral("order"), tc::Value(order)},
                        {QStringLiteral("is_deleted"), tc::Value(false)},
                        {QStringLiteral("timeline_duration_in_seconds"), tc::Value(duration)},
                        {QStringLiteral("timeline_duration_in_seconds_as_double"),
                         tc::Value(static_cast<double>(duration))},
                        {QStringLiteral("owner_ref"), tc::Value(me())},
                        {QStringLiteral("updated_at"), tc::Value::serverTimestamp()},
                        {QStringLiteral("read_allowed"), readers(uid)},
                        {QStringLiteral("write_allowed"), readers(uid)}});
}

// Makes the playlist (and a set for it), the signed-in user's, unless the
// user can read it already: the rules let a track be made only in a
// playlist its maker may write.
inline bool ensurePlaylist(const tc::DocumentReference& playlist) {
    if (read(playlist))
        return true;
    const tc::DocumentReference set(QStringLiteral("sets/") + playlist.id() +
                                    QStringLiteral("-set"));
    tc::WriteBatch batch;
    batch.set(set, setData(playlist.id() + QStringLiteral(" set")));
    batch.set(playlist, playlistData(set, playlist.id()));
    return commit(std::move(batch));
}

} // namespace library_seed
