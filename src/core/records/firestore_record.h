#pragma once

#include "core/store/document_store.h"
#include "core/values/document_reference.h"
#include "core/values/error.h"
#include "core/values/value.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <utility>

namespace tc {

// The base of every record type: a typed view of one document.
//
// A record keeps the document's data converted to in-memory values
// (mapFromFirestore) and the document's reference; each record type reads its
// typed fields from that data when it is built. A field of another type than
// the one its record declares makes construction throw ConversionError, so a
// record that exists is always well typed. There is no record without data:
// reading a missing document fails instead.
//
// Typed fields are read eagerly, when the record is built. A field missing
// from the document reads as "" (string), 0, 0.0, false or an empty list;
// date-times, references and enum values are std::optional and stay none.
// Whether a key is present at all can be seen in data().
//
// Two records are equal when they are of the same record type and their
// references have equal paths; the hash is the hash of the path. Records read
// at different times from the same document are therefore equal, whatever
// their data.
class FirestoreRecord {
public:
    FirestoreRecord(const FirestoreRecord&) = default;
    FirestoreRecord(FirestoreRecord&&) noexcept = default;
    FirestoreRecord& operator=(const FirestoreRecord&) = default;
    FirestoreRecord& operator=(FirestoreRecord&&) noexcept = default;
    virtual ~FirestoreRecord() = default;

    // The converted document data.
    const ValueMap& data() const { return m_data; }
    const DocumentReference& reference() const { return m_reference; }

    // The record type's name: "UsersRecord".
    virtual QString recordTypeName() const = 0;

    // "UsersRecord(reference: users/U1, data: {email: a@b.c, ...})"
    QString toString() const;

    friend bool operator==(const FirestoreRecord& a, const FirestoreRecord& b);

protected:
    // Converts storeData with mapFromFirestore (throws ConversionError).
    FirestoreRecord(DocumentReference reference, ValueMap storeData);

private:
    DocumentReference m_reference;
    ValueMap m_data;
};

size_t qHash(const FirestoreRecord& record, size_t seed = 0);

// The failure delivered for a document that exists but cannot become a record
// of the named type: code data-loss (the stored data does not have the shape
// the program needs), with the document path and the conversion failure.
Error unbuildableRecordError(const DocumentReference& reference,
                             const QString& recordTypeName,
                             const std::exception& failure);

// The operations every record type R shares (R derives from TypedRecord<R>
// and has a constructor R(DocumentReference, ValueMap storeData) that throws
// ConversionError for a mistyped field).
template <typename R> class TypedRecord : public FirestoreRecord {
public:
    using Callback = std::function<void(Result<R>)>;

    QString recordTypeName() const override { return QString::fromLatin1(R::kTypeName); }

    // The record of a document as read. Throws ConversionError when a field
    // has the wrong type.
    static R fromSnapshot(const DocumentSnapshot& snapshot) {
        return R(snapshot.reference, snapshot.data);
    }

    // A record built from data the caller has just written, to keep the
    // written record in hand without reading it back. Throws ConversionError
    // like fromSnapshot. The data must not hold write-only values (server
    // timestamps): callers put the local clock in their place.
    static R getDocumentFromData(const ValueMap& data, const DocumentReference& reference) {
        return R(reference, data);
    }

    // The record once. A missing document delivers the store's not-found
    // failure; a document that cannot become a record delivers
    // unbuildableRecordError. Delivered on context's thread.
    static void getDocumentOnce(DocumentStore& store,
                                const DocumentReference& reference,
                                QObject* context,
                                Callback callback) {
        store.getDocument(reference,
                          context,
                          [callback = std::move(callback)](Result<DocumentSnapshot> snapshot) {
                              callback(toRecord(std::move(snapshot)));
                          });
    }

    // The record now and after every change of the document. A missing
    // document (also one that has not been created yet) and a document that
    // cannot become a record are delivered as failures; the stream goes on and
    // delivers the record once the document is readable.
    static Subscription getDocument(DocumentStore& store,
                                    const DocumentReference& reference,
                                    QObject* context,
                                    Callback callback) {
        return store.watchDocument(
            reference,
            context,
            [callback = std::move(callback)](Result<DocumentSnapshot> snapshot) {
                callback(toRecord(std::move(snapshot)));
            });
    }

protected:
    using FirestoreRecord::FirestoreRecord;

private:
    static Result<R> toRecord(Result<DocumentSnapshot> snapshot) {
        if (!snapshot) {
            return snapshot.error();
        }
        try {
            return fromSnapshot(snapshot.value());
        } catch (const std::exception& e) {
            return unbuildableRecordError(
                snapshot->reference, QString::fromLatin1(R::kTypeName), e);
        }
    }
};

} // namespace tc
