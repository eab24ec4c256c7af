#pragma once

#include "core/records/firestore_record.h"
#include "core/records/users_record.h"

#include <optional>

namespace tc {

// A user's public profile, "profiles/" + the identity-service uid: what any
// signed-in user may read of another (the name a note's "Last edit ... by"
// shows), while the user document with the e-mail and phone number stays its
// owner's. It holds "display_name" and "photo_url" and nothing else; only its
// user writes it (deploy/firestore.rules).
class ProfilesRecord : public TypedRecord<ProfilesRecord> {
public:
    static constexpr const char* kTypeName = "ProfilesRecord";

    // Throws ConversionError when a field has another type than listed below.
    ProfilesRecord(DocumentReference reference, ValueMap storeData);

    // "profiles"
    static CollectionReference collection();

    const QString& displayName() const { return m_displayName; }
    const QString& photoUrl() const { return m_photoUrl; }

private:
    QString m_displayName;
    QString m_photoUrl;
};

// The profile of the user document `user` ("users/U1" gives "profiles/U1");
// none for a reference that is not a user document.
std::optional<DocumentReference> profileReferenceOf(const DocumentReference& user);

// The profile that the user document's data publishes: its "display_name"
// (cut to the names' limit, document_limits::maxNameLength), and its
// "photo_url" when that is an https address of at most 2,048 characters (the
// rules refuse any other). A field the user document lacks is left out.
ValueMap publicProfileData(const ValueMap& userData);

} // namespace tc
