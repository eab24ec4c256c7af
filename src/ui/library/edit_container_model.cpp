/*
 * Reads, renames and softly deletes one document through the auth manager's store. save() and
 * softDelete() both write through updateDocument(), which adds the user and the time and hands the
 * outcome to a callback that settles the promise. load() fills m_loadedName, which save() copies
 * as the audit entry's value before.
 */
#include "edit_container_model.h"

#include "async_steps.h"
#include "core/auth/firebase_auth_manager.h"
#include "core/records/user_audit_log.h"
#include "core/schema/structs/field_value_struct.h"
#include "js_deferred.h"

#include <QPointer>

namespace tc::ui {

namespace {

Error notSignedIn() {
    return {ErrorCode::Unauthenticated, QStringLiteral("Nobody is signed in.")};
}

} // namespace

// Parsed anew from the path on each call, since QML may write documentPath at any time; none when
// the path does not parse.
std::optional<DocumentReference> EditContainerModel::documentReference() const {
    return DocumentReference::tryParse(m_documentPath);
}

void EditContainerModel::load() {
    FirebaseAuthManager* auth = FirebaseAuthManager::instance();
    const std::optional<DocumentReference> reference = documentReference();
    if (auth == nullptr || !reference)
        return;
    // The read may answer after the dialog is gone; the QPointer is then null and the callback
    // does nothing.
    QPointer<EditContainerModel> self(this);
    readName(auth->store(), *reference, [self](const Result<QString>& name) {
        if (!self || !name)
            return;
        // Example: a first read of "Jazz" sets loadedName and the text; a second read of "Rock"
        // changes loadedName only. A first read of "" emits no loadedNameChanged but still turns
        // loaded true.
        if (self->m_loadedName != name.value()) {
            self->m_loadedName = name.value();
            emit self->loadedNameChanged();
        }
        if (!self->m_loaded) {
            self->loadNameText(name.value());
            self->m_loaded = true;
            emit self->loadedChanged();
        }
    });
}

void EditContainerModel::updateDocument(ValueMap fields,
                                        const QString& userKey,
                                        const QString& timeKey,
                                        std::function<void(Status)> done) {
    FirebaseAuthManager* auth = FirebaseAuthManager::instance();
    const std::optional<DocumentReference> user =
        auth != nullptr ? auth->currentUserReference() : std::nullopt;
    const std::optional<DocumentReference> reference = documentReference();
    // The user is checked before the path, so when both are missing the caller gets the sign-in
    // error. A user also implies that auth is not null, which the store access below relies on.
    if (!user) {
        done(notSignedIn());
        return;
    }
    if (!reference) {
        done(Error{ErrorCode::InvalidArgument,
                   QStringLiteral("\"%1\" is not a document path.").arg(m_documentPath)});
        return;
    }
    fields.insert(userKey, *user);
    fields.insert(timeKey, Value::serverTimestamp());
    auth->store().update(*reference, std::move(fields), this, std::move(done));
}

QJSValue EditContainerModel::save(bool byButton) {
    JsDeferred deferred(this);
    const QJSValue promise = deferred.promise();
    if (!validateForm()) {
        deferred.resolveNull();
        return promise;
    }
    FirebaseAuthManager* auth = FirebaseAuthManager::instance();
    const std::optional<DocumentReference> user =
        auth != nullptr ? auth->currentUserReference() : std::nullopt;
    // Checked here although updateDocument() checks again: the audit step dereferences user and
    // may be the first to run.
    if (!user) {
        deferred.reject(notSignedIn().message);
        return promise;
    }
    // Both names are copied now, so typing or another load() while a step is pending cannot make
    // the update and the audit entry disagree.
    const QString name = nameText();
    const QString before = m_loadedName;
    DocumentStore* store = &auth->store();
    QPointer<EditContainerModel> self(this);

    const AsyncStep update = [self, name](std::function<void(Status)> done) {
        if (self)
            self->updateDocument(ValueMap{{self->nameKey(), name}},
                                 QStringLiteral("updated_by"),
                                 QStringLiteral("updated_at"),
                                 std::move(done));
    };
    const AsyncStep audit = [self, store, user, name, before](std::function<void(Status)> done) {
        if (self)
            createUserAuditLog(*store,
                               *user,
                               self->auditCollectionName(),
                               self->nameKey(),
                               FieldValueStruct({.lkString = name}),
                               FieldValueStruct({.lkString = before}),
                               self,
                               std::move(done));
    };
    // By the button, a set gets {audit, update} and a playlist {update, audit}; by Enter the list
    // is {update} alone.
    std::vector<AsyncStep> steps{update};
    if (byButton)
        steps.insert(auditsBeforeUpdate() ? steps.begin() : steps.end(), audit);
    // The lambda is mutable because settling clears the functions held in its copy of the
    // deferred.
    runInOrder(std::move(steps), [deferred](const Status& outcome) mutable {
        if (outcome)
            deferred.resolve(true);
        else
            deferred.reject(outcome.error().message);
    });
    return promise;
}

// Needs neither a valid form nor a loaded name. A missing user or a bad path also arrives in the
// callback, so it rejects the promise like a failed write.
QJSValue EditContainerModel::softDelete() {
    JsDeferred deferred(this);
    const QJSValue promise = deferred.promise();
    updateDocument(ValueMap{{QStringLiteral("is_deleted"), true}},
                   QStringLiteral("deleted_by"),
                   QStringLiteral("deleted_at"),
                   [deferred](const Status& outcome) mutable {
                       if (outcome)
                           deferred.resolve(true);
                       else
                           deferred.reject(outcome.error().message);
                   });
    return promise;
}

// With m_loaded false again, the next successful read fills the text as a first one does.
void EditContainerModel::disposeModel() {
    // The view is going: the controller is dropped without notifying it.
    m_loaded = false;
}

} // namespace tc::ui
