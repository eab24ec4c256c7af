#pragma once

#include <QJSEngine>

namespace tc::ui {

// What a QML singleton's create() returns when C++ code shares the object:
// the process instance, which no engine owns or deletes.
//
// Such a class must not be default-constructible: Qt 6.4 prefers a default
// constructor over create() and would give QML an instance of its own.
template <typename T> T* sharedWithQml(T& instance) {
    QJSEngine::setObjectOwnership(&instance, QJSEngine::CppOwnership);
    return &instance;
}

} // namespace tc::ui
