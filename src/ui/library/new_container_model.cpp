/*
 * Creates a document in two chained writes, the document and then, by the button, its audit entry.
 * The checks that can refuse come before setCreating(true), so an early return has no state to
 * undo. After that point each path that still has the model ends in fail or finish, which clear
 * the creating state and settle the promise.
 */
#include "new_container_model.h"

#include "core/auth/firebase_auth_manager.h"
#include "core/records/user_audit_log.h"
#include "core/schema/structs/field_value_struct.h"
#include "core/store/document_store.h"
#include "core/values/timestamp.h"
#include "js_deferred.h"

#include <QPointer>
#include <QStringList>

namespace tc::ui {

namespace {

// The object QML receives when the promise resolves.
QVariantMap recordResult(const DocumentReference& reference, const QString& name) {
    return {{QStringLiteral("path"), reference.path()},
            {QStringLiteral("id"), reference.id()},
            {QStringLiteral("name"), name}};
}

} // namespace

void NewContainerModel::setCreating(bool creating) {
    if (creating == m_creating)
        return;
    m_creating = creating;
    emit creatingChanged();
}

QJSValue NewContainerModel::create(bool byButton) {
    JsDeferred deferred(this);
    const QJSValue promise = deferred.promise();
    // The flags are tested first, so a repeated call does not touch the form's validation either.
    // m_created stays false after a failure, which lets the user try again.
    if (m_creating || m_created || !validateForm()) {
        deferred.resolveNull();
        return promise;
    }
    FirebaseAuthManager* auth = FirebaseAuthManager::instance();
    const std::optional<DocumentReference> user =
        auth != nullptr ? auth->currentUserReference() : std::nullopt;
    if (!user) {
        deferred.reject(QStringLiteral("Nobody is signed in."));
        return promise;
    }
    const QString name = nameText();
    QString problem;
    // The subclass may refuse, for example over a bad set path; its reason becomes the rejection
    // message.
    std::optional<ValueMap> fields = documentFields(name, *user, &problem);
    if (!fields) {
        deferred.reject(problem);
        return promise;
    }
    // A one-element list, used for both reading and writing: only the creator gets access.
    const QStringList allowed{auth->currentUserUid()};
    ValueMap data = std::move(*fields);
    data.insert(QStringLiteral("created_at"), Value::serverTimestamp());
    data.insert(QStringLiteral("updated_at"), Value::serverTimestamp());
    data.insert(QStringLiteral("read_allowed"), Value::fromStringList(allowed));
    data.insert(QStringLiteral("write_allowed"), Value::fromStringList(allowed));
    // The id exists before the write, so the local record, the callbacks and the promise's result
    // all name the same document.
    const DocumentReference reference = DocumentStore::newDocument(collection());

    // The record as written, with the local time for the server timestamps.
    ValueMap local = data;
    // Read once, so both local times are equal, as for a record not changed since its creation.
    const Timestamp now = Timestamp::now();
    local.insert(QStringLiteral("created_at"), now);
    local.insert(QStringLiteral("updated_at"), now);

    setCreating(true);
    QPointer<NewContainerModel> self(this);
    DocumentStore* store = &auth->store();
    // fail and finish each hold a copy of the deferred; only one of them runs for a creation.
    auto fail = [self, deferred](const Error& error) mutable {
        if (self)
            self->setCreating(false);
        deferred.reject(error.message);
    };
    // Uses self unchecked, so callers must test it first, as both do.
    auto finish = [self, deferred, reference, name]() mutable {
        self->afterCreated(reference);
        // Set before creating turns false: a handler of creatingChanged that calls create() again
        // is then still turned away.
        self->m_created = true;
        self->setCreating(false);
        deferred.resolveWith(recordResult(reference, name));
    };
    store->set(reference,
               std::move(data),
               this,
               [self, store, byButton, reference, local, user, name, fail, finish](
                   const Status& written) mutable {
                   if (!self)
                       return;
                   if (!written) {
                       fail(written.error());
                       return;
                   }
                   // Kept as soon as the document is written, so the record remains even if the
                   // audit entry fails.
                   self->keepRecord(reference, local, byButton);
                   if (!byButton) {
                       finish();
                       return;
                   }
                   createUserAuditLog(*store,
                                      *user,
                                      self->auditCollectionName(),
                                      self->nameKey(),
                                      FieldValueStruct({.lkString = name}),
                                      std::nullopt,
                                      self,
                                      [self, fail, finish](const Status& logged) mutable {
                                          if (!self)
                                              return;
                                          if (!logged) {
                                              fail(logged.error());
                                              return;
                                          }
                                          finish();
                                      });
               });
    return promise;
}

} // namespace tc::ui
