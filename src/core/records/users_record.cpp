/*
 * Maps a user document between its stored fields and typed members. The constructor reads the
 * fields once, when the record is built, so the getters do no look-ups; createUsersRecordData goes
 * the other way and turns the fields given into a map for writing. The key strings appear in both
 * directions and must stay identical, or a written value would not be read back.
 */
#include "core/records/users_record.h"

#include "core/records/record_fields.h"

namespace tc {

using records::readEnumField;
using records::readField;
using records::readFieldOrDefault;

UsersRecord::UsersRecord(DocumentReference reference, ValueMap storeData)
    : TypedRecord(std::move(reference), std::move(storeData)) {
    // Taken from the base, because the parameter's content has been moved away by this point.
    const ValueMap& d = data();
    m_email = readFieldOrDefault<QString>(d, QStringLiteral("email"));
    m_displayName = readFieldOrDefault<QString>(d, QStringLiteral("display_name"));
    m_photoUrl = readFieldOrDefault<QString>(d, QStringLiteral("photo_url"));
    m_uid = readFieldOrDefault<QString>(d, QStringLiteral("uid"));
    m_createdTime = readField<Timestamp>(d, QStringLiteral("created_time"));
    m_phoneNumber = readFieldOrDefault<QString>(d, QStringLiteral("phone_number"));
    m_currentTrackSortingType =
        readEnumField<TrackSortingType>(d, QStringLiteral("current_track_sorting_type"));
}

CollectionReference UsersRecord::collection() {
    return CollectionReference(QStringLiteral("users"));
}

ValueMap createUsersRecordData(const UsersRecordData& fields) {
    using records::optionalValue;
    return records::finishRecordData({
        {QStringLiteral("email"), optionalValue(fields.email)},
        {QStringLiteral("display_name"), optionalValue(fields.displayName)},
        {QStringLiteral("photo_url"), optionalValue(fields.photoUrl)},
        {QStringLiteral("uid"), optionalValue(fields.uid)},
        {QStringLiteral("created_time"), optionalValue(fields.createdTime)},
        {QStringLiteral("phone_number"), optionalValue(fields.phoneNumber)},
        {QStringLiteral("current_track_sorting_type"),
         optionalValue(fields.currentTrackSortingType)},
    });
}

} // namespace tc
