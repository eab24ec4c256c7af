#pragma once

#include <QQuickItem>
#include <QString>

// The first item named `name` in `root`'s visual tree, shown or not (list
// delegates are found here; they are not QObject children of their view).
inline QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    const auto children = root->childItems();
    for (QQuickItem* child : children)
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}
