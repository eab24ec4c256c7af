/*
 * Looks the windows up anew on each call and keeps none of them, so the answer follows focus.
 */
#include "lk_dialog_host.h"

#include <QGuiApplication>
#include <QQuickWindow>

namespace tc::ui {

QQuickItem* LKDialogHost::hostItem() {
    // The cast also gives null for a focused window of another kind.
    if (auto* focused = qobject_cast<QQuickWindow*>(QGuiApplication::focusWindow()))
        return focused->contentItem();
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (quick != nullptr && quick->isVisible())
            return quick->contentItem();
    }
    return nullptr;
}

} // namespace tc::ui
