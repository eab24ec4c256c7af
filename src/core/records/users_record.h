#pragma once

#include "core/records/firestore_record.h"
#include "core/schema/enums/enums.h"
#include "core/values/timestamp.h"

#include <optional>

namespace tc {

// A user's document, "users/" + the identity-service uid.
class UsersRecord : public TypedRecord<UsersRecord> {
public:
    static constexpr const char* kTypeName = "UsersRecord";

    // Throws ConversionError when a field has another type than listed below.
    UsersRecord(DocumentReference reference, ValueMap storeData);

    // "users"
    static CollectionReference collection();

    const QString& email() const { return m_email; }
    const QString& displayName() const { return m_displayName; }
    const QString& photoUrl() const { return m_photoUrl; }
    const QString& uid() const { return m_uid; }
    const std::optional<Timestamp>& createdTime() const { return m_createdTime; }
    const QString& phoneNumber() const { return m_phoneNumber; }
    // None when unset or when the stored name matches no sorting type.
    const std::optional<TrackSortingType>& currentTrackSortingType() const {
        return m_currentTrackSortingType;
    }

private:
    QString m_email;
    QString m_displayName;
    QString m_photoUrl;
    QString m_uid;
    std::optional<Timestamp> m_createdTime;
    QString m_phoneNumber;
    std::optional<TrackSortingType> m_currentTrackSortingType;
};

// The parameters of createUsersRecordData; a parameter left out is not written.
struct UsersRecordData {
    std::optional<QString> email{};
    std::optional<QString> displayName{};
    std::optional<QString> photoUrl{};
    std::optional<QString> uid{};
    std::optional<Timestamp> createdTime{};
    std::optional<QString> phoneNumber{};
    std::optional<TrackSortingType> currentTrackSortingType{};
};

// The stored form of the given fields, keys in the order "email",
// "display_name", "photo_url", "uid", "created_time", "phone_number",
// "current_track_sorting_type" (the sorting type as its name).
ValueMap createUsersRecordData(const UsersRecordData& fields = {});

} // namespace tc
