#pragma once

#include "kit/loomkit_model.h"

#include <QtQml/qqmlregistration.h>

namespace tc::ui {

// The main screen's model. For now the screen shows who is signed in and
// offers "Log Out".
class TunecrateModel : public LoomkitModel {
    Q_OBJECT
    QML_ELEMENT

public:
    using LoomkitModel::LoomkitModel;

    // Signs out and shows the sign-in screen with a 300 ms fade; a location
    // remembered for after the sign-in is forgotten.
    Q_INVOKABLE void logOut();
};

} // namespace tc::ui
