#pragma once

#include "kit/loomkit_model.h"

#include <QtQml/qqmlregistration.h>

namespace tc::ui {

// The model of the placeholder shown while no playlist is selected; it holds
// nothing.
class PlaylistUnselectedModel : public LoomkitModel {
    Q_OBJECT
    QML_ELEMENT

public:
    using LoomkitModel::LoomkitModel;
};

} // namespace tc::ui
