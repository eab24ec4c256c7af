/*
 * Maps the identity service's user to the app's basic user fields.
 */
#include "core/auth/tunecrate_firebase_user.h"

namespace tc {

AuthUserInfo TunecrateFirebaseUser::authUserInfo() const {
    if (!m_user)
        return {};
    return {m_user->uid, m_user->email, m_user->displayName};
}

} // namespace tc
