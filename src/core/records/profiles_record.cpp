/*
 * Derives a public profile from a user document: profileReferenceOf gives the place to write it
 * and publicProfileData the fields, which ProfilesRecord later reads back.
 */
#include "core/records/profiles_record.h"

#include "core/records/record_fields.h"
#include "core/store/document_limits.h"

namespace tc {

using records::readFieldOrDefault;

ProfilesRecord::ProfilesRecord(DocumentReference reference, ValueMap storeData)
    : TypedRecord(std::move(reference), std::move(storeData)) {
    const ValueMap& d = data();
    m_displayName = readFieldOrDefault<QString>(d, QStringLiteral("display_name"));
    m_photoUrl = readFieldOrDefault<QString>(d, QStringLiteral("photo_url"));
}

CollectionReference ProfilesRecord::collection() {
    return CollectionReference(QStringLiteral("profiles"));
}

// The whole parent path is compared, so a document in a collection nested elsewhere gives none
// even if that collection is also called "users".
std::optional<DocumentReference> profileReferenceOf(const DocumentReference& user) {
    if (user.parent().path() != UsersRecord::collection().path()) {
        return std::nullopt;
    }
    return ProfilesRecord::collection().document(user.id());
}

// A value of the wrong type is left out instead of throwing, unlike in the ProfilesRecord
// constructor.
ValueMap publicProfileData(const ValueMap& userData) {
    ValueMap profile;
    const QString name = QStringLiteral("display_name");
    if (const Value* displayName = userData.find(name);
        displayName && displayName->is(Value::Type::String)) {
        // At most the names' limit, not cutting a character in two.
        QString text = displayName->toString();
        if (text.size() > document_limits::maxNameLength) {
            qsizetype cut = document_limits::maxNameLength;
            // QString counts UTF-16 units. If the last unit kept is the first half of a pair, its
            // second half lies past the cut, so the text ends one unit below the limit.
            if (text.at(cut - 1).isHighSurrogate()) {
                --cut;
            }
            text.truncate(cut);
        }
        profile.insert(name, text);
    }
    const QString photo = QStringLiteral("photo_url");
    if (const Value* photoUrl = userData.find(photo)) {
        const QString* url = photoUrl->getIf<QString>();
        // An address that fails the check is dropped whole, as a shortened one would point
        // elsewhere.
        if (url && url->size() <= 2048 && url->startsWith(QLatin1String("https://"))) {
            profile.insert(photo, *photoUrl);
        }
    }
    return profile;
}

} // namespace tc
