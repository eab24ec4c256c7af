#pragma once

#include "kit/loomkit_model.h"

#include <QtQml/qqmlregistration.h>

namespace tc::ui {

// The model of the reorder dialog's text for a playlist without tracks; it
// holds nothing.
class ReorderTracksEmptyListPlaceholderModel : public LoomkitModel {
    Q_OBJECT
    QML_ELEMENT

public:
    using LoomkitModel::LoomkitModel;
};

} // namespace tc::ui
