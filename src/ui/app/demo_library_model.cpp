/*
 * Watches the signed-in user's sets through one live query and turns its answers into the
 * libraryEmpty flag, and runs the demo load on request. A user event leads to watchSets, which
 * replaces the query when the user has changed. load() reports through callbacks that end in the
 * same setters, and these emit only on a real change.
 */
#include "demo_library_model.h"

#include "core/auth/firebase_auth_manager.h"
#include "core/records/record_queries.h"
#include "demo_library_start.h"

#include <QPointer>

namespace tc::ui {

DemoLibraryModel::DemoLibraryModel(QObject* parent) : QObject(parent) {
    if (FirebaseAuthManager* auth = FirebaseAuthManager::instance()) {
        connect(auth,
                &FirebaseAuthManager::tunecrateFirebaseUserStream,
                this,
                &DemoLibraryModel::watchSets);
    }
    // Covers a user who was signed in before this model was created and whose event has already
    // passed.
    watchSets();
}

DemoLibraryModel::~DemoLibraryModel() = default;

void DemoLibraryModel::watchSets() {
    FirebaseAuthManager* auth = FirebaseAuthManager::instance();
    const QString uid = auth != nullptr ? auth->currentUserUid() : QString();
    // A repeated event for the same user keeps the running query, and a repeated signed-out state
    // needs no work. The same user with an inactive query gets a new one.
    if (uid == m_uid && (m_sets.isActive() || uid.isEmpty()))
        return;
    m_uid = uid;
    m_sets.cancel();
    // The flag stays false until the new query answers, so one user's empty library is not offered
    // to the next.
    setLibraryEmpty(false);
    if (uid.isEmpty())
        return;
    m_sets = querySetsRecord(
        auth->store(),
        [uid](Query q) {
            // Sets marked as deleted do not match, so a user who has only those counts as having
            // none.
            return q.whereArrayContains(QStringLiteral("read_allowed"), Value(uid))
                .whereEqualTo(QStringLiteral("is_deleted"), Value(false))
                .orderBy(QStringLiteral("set_name"))
                .limit(1);
        },
        this,
        [this](const std::vector<SetsRecord>& sets) { setLibraryEmpty(sets.empty()); });
}

void DemoLibraryModel::load() {
    if (m_loading)
        return;
    // Reset before loading turns true, so a view that appears with the flag does not start at the
    // last run's fraction.
    setProgress(0.0);
    setLoading(true);
    // The callbacks can come after the model is gone; the pointer is null by then and they do
    // nothing.
    QPointer<DemoLibraryModel> self(this);
    loadDemoLibraryForSignedInUser(
        this,
        [self](const Status& status) {
            if (!self)
                return;
            // Cleared before finished() goes out, so a handler of that signal can call load()
            // again at once.
            self->setLoading(false);
            emit self->finished(status ? QString() : status.error().message);
        },
        [self](double fraction) {
            if (self)
                self->setProgress(fraction);
        });
}

void DemoLibraryModel::setLibraryEmpty(bool empty) {
    if (empty == m_libraryEmpty)
        return;
    m_libraryEmpty = empty;
    emit libraryEmptyChanged();
}

void DemoLibraryModel::setLoading(bool loading) {
    if (loading == m_loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void DemoLibraryModel::setProgress(double progress) {
    if (progress == m_progress)
        return;
    m_progress = progress;
    emit progressChanged();
}

} // namespace tc::ui
