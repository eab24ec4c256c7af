/*
 * Carries a model through attach and dispose, each guarded by a flag, and passes both on to the
 * child objects in m_data. Children enter that list through adoptChild, called from C++ or, for
 * objects declared in QML, by the append callback of the data property. Attachment runs from the
 * children up to the parent, disposal from the parent down to the children. Disposing does not
 * delete the model; that is left to whoever owns it.
 */
#include "loomkit_model.h"

#include "loomkit_dynamic_models.h"

#include <QPointer>

namespace tc::ui {

LoomkitModel::LoomkitModel(QObject* parent) : QObject(parent) {}

LoomkitModel::~LoomkitModel() = default;

void LoomkitModel::setDisposeWithView(bool value) {
    if (value == m_disposeWithView) {
        return;
    }
    m_disposeWithView = value;
    emit disposeWithViewChanged();
}

void LoomkitModel::attach() {
    if (m_initialized || m_disposed) {
        return;
    }
    // Children first: a parent creates its children's models inside its own
    // initialisation, so they are ready when the parent's code runs.
    const QList<QObject*> children = m_data;
    for (QObject* child : children) {
        if (auto* model = qobject_cast<LoomkitModel*>(child)) {
            model->attach();
        }
    }
    emit initializing();
    initModel();
    m_initialized = true;
    emit initializedChanged();
}

void LoomkitModel::maybeDispose() {
    if (m_disposeWithView) {
        dispose();
    }
}

void LoomkitModel::dispose() {
    if (m_disposed) {
        return;
    }
    // Set before the signal and the hook, so a handler that calls dispose again returns at once.
    m_disposed = true;
    emit disposing();
    disposeModel();
    // Children follow disposeModel, so the subclass hook runs before this model disposes them.
    const QList<QObject*> children = m_data;
    for (QObject* child : children) {
        if (auto* model = qobject_cast<LoomkitModel*>(child)) {
            model->dispose();
        } else if (auto* models = qobject_cast<LoomkitDynamicModels*>(child)) {
            models->release();
        }
    }
    emit disposedChanged();
}

LoomkitModel* LoomkitModel::setOnUpdate(std::function<void()> callback, bool notifyOnChange) {
    m_onUpdate = std::move(callback);
    m_jsOnUpdate = QJSValue();
    if (notifyOnChange != m_notifyOnChange) {
        m_notifyOnChange = notifyOnChange;
        emit notifyOnChangeChanged();
    }
    return this;
}

LoomkitModel* LoomkitModel::setOnUpdate(const QJSValue& callback, bool notifyOnChange) {
    // The C++ overload clears m_jsOnUpdate, so the new callback is stored after it. Passing an
    // empty function matters too: notifyUpdate tries m_onUpdate first and would otherwise not
    // reach the JavaScript one.
    setOnUpdate(std::function<void()>(), notifyOnChange);
    m_jsOnUpdate = callback;
    return this;
}

void LoomkitModel::notifyUpdate() {
    if (!m_notifyOnChange) {
        return;
    }
    if (m_onUpdate) {
        m_onUpdate();
    } else if (m_jsOnUpdate.isCallable()) {
        m_jsOnUpdate.call();
    }
}

void LoomkitModel::adoptChild(QObject* child) {
    if (child == nullptr || m_data.contains(child)) {
        return;
    }
    child->setParent(this);
    m_data.append(child);
    // A child deleted elsewhere leaves the list.
    connect(child, &QObject::destroyed, this, [this, child] { m_data.removeAll(child); });
    if (auto* model = qobject_cast<LoomkitModel*>(child); model != nullptr && m_initialized) {
        model->attach();
    }
}

QQmlListProperty<QObject> LoomkitModel::data() {
    return {this, nullptr, &appendData, &dataCount, &dataAt, &clearData};
}

void LoomkitModel::appendData(QQmlListProperty<QObject>* list, QObject* object) {
    static_cast<LoomkitModel*>(list->object)->adoptChild(object);
}

qsizetype LoomkitModel::dataCount(QQmlListProperty<QObject>* list) {
    return static_cast<LoomkitModel*>(list->object)->m_data.size();
}

QObject* LoomkitModel::dataAt(QQmlListProperty<QObject>* list, qsizetype index) {
    // An index outside the list gives null.
    return static_cast<LoomkitModel*>(list->object)->m_data.value(index);
}

void LoomkitModel::clearData(QQmlListProperty<QObject>* list) {
    // Only the list is emptied: the objects keep this model as their QObject parent, but attach
    // and dispose no longer reach them.
    static_cast<LoomkitModel*>(list->object)->m_data.clear();
}

} // namespace tc::ui
