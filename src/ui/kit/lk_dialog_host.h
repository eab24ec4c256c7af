#pragma once

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace tc::ui {

// Where the kit's dialogs (LKDialogs.open) are placed: the root item of the
// window the user works in. A stateless helper, as the singleton `LKDialogHost`.
class LKDialogHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit LKDialogHost(QObject* parent = nullptr) : QObject(parent) {}

    // The root item of the focused Qt Quick window, else of the first visible
    // one, else null (no window is open).
    Q_INVOKABLE static QQuickItem* hostItem();
};

} // namespace tc::ui
