/*
 * Supplies the playlist's part of the creation sequence: its fields, the kept record and the
 * selection afterwards. The set path is parsed only when create() asks for the fields, so a bad
 * path rejects the promise before anything is written.
 */
#include "new_playlist_model.h"

#include "core/app/lk_app_state.h"

namespace tc::ui {

std::optional<ValueMap> NewPlaylistModel::documentFields(const QString& name,
                                                         const DocumentReference& user,
                                                         QString* error) const {
    QString why;
    const std::optional<DocumentReference> set = DocumentReference::tryParse(m_setPath, &why);
    if (!set) {
        if (error != nullptr)
            *error =
                QStringLiteral("The set \"%1\" is not a document path: %2").arg(m_setPath, why);
        return std::nullopt;
    }
    return newPlaylistData(name, *set, user);
}

// The other slot is left as it was, so the two show which way the playlist was made.
void NewPlaylistModel::keepRecord(const DocumentReference& reference,
                                  const ValueMap& data,
                                  bool byButton) {
    (byButton ? m_byButton : m_byEnter) = PlaylistsRecord::getDocumentFromData(data, reference);
}

void NewPlaylistModel::afterCreated(const DocumentReference& reference) {
    LKAppState& state = LKAppState::instance();
    // The selection is stored by document id, not by path, and set before update() is called.
    state.setCurrentSelectedPlaylistDocID(reference.id());
    state.update();
}

} // namespace tc::ui
