#pragma once

#include "kit/loomkit_model.h"

#include <QtQml/qqmlregistration.h>

namespace tc::ui {

// The model of the empty placeholder that stands in for an empty list; it
// holds nothing.
class EmptyPlaceholderWithoutAnythingModel : public LoomkitModel {
    Q_OBJECT
    QML_ELEMENT

public:
    using LoomkitModel::LoomkitModel;
};

} // namespace tc::ui
