/*
 * Keeps one model per key in m_models, with m_keys holding the order of creation and m_indexes the
 * position last asked for. getModel records the key in the open frame's set, m_active, and builds
 * a model when there is none; endFrame removes what that set lacks, and release empties
 * everything. Both take models out of the tables before passing them to drop, which decides
 * between deleting now and leaving that to the last view.
 */
#include "loomkit_dynamic_models.h"

#include "loomkit_model.h"

#include <QDebug>
#include <QQmlContext>
#include <QQmlEngine>

namespace tc::ui {

LoomkitDynamicModels::LoomkitDynamicModels(QObject* parent) : QObject(parent) {}

LoomkitDynamicModels::~LoomkitDynamicModels() = default;

void LoomkitDynamicModels::setBuilder(QQmlComponent* builder) {
    if (builder == m_builder) {
        return;
    }
    m_builder = builder;
    emit builderChanged();
}

void LoomkitDynamicModels::setBuilder(std::function<LoomkitModel*()> builder) {
    m_cppBuilder = std::move(builder);
}

LoomkitModel* LoomkitDynamicModels::getModel(const QString& key, int index) {
    if (!m_active) {
        m_active.emplace();
        // The number ties the posted call to this frame. The first frame is 1; an early endFrame
        // raises the counter to 2, so the posted call finds 1 unequal to 2 and does not close a
        // later frame, which would be 3.
        const quint64 frame = ++m_frame;
        // After the frame: a posted call runs once the current event's work
        // is done. A frame already ended by endFrame() is not ended twice.
        QMetaObject::invokeMethod(
            this,
            [this, frame] {
                if (m_frame == frame) {
                    endFrame();
                }
            },
            Qt::QueuedConnection);
        emit frameOpenChanged();
    }
    m_active->insert(key);
    m_indexes.insert(key, index);
    if (LoomkitModel* existing = m_models.value(key)) {
        return existing;
    }
    LoomkitModel* model = build();
    // No model is stored for a failed build, so the next request for the key tries again.
    if (model == nullptr) {
        return nullptr;
    }
    m_models.insert(key, model);
    m_keys.append(key);
    emit countChanged();
    return model;
}

LoomkitModel* LoomkitDynamicModels::modelFor(const QString& key) const {
    return m_models.value(key);
}

void LoomkitDynamicModels::endFrame() {
    if (!m_active) {
        return;
    }
    // The set is copied and the frame closed before any signal, so a handler that calls getModel
    // opens a new frame instead of altering this one.
    const QSet<QString> active = *m_active;
    m_active.reset();
    ++m_frame;
    for (auto it = m_indexes.begin(); it != m_indexes.end();) {
        it = active.contains(it.key()) ? std::next(it) : m_indexes.erase(it);
    }
    QList<LoomkitModel*> dropped;
    for (auto it = m_keys.begin(); it != m_keys.end();) {
        if (active.contains(*it)) {
            ++it;
            continue;
        }
        dropped.append(m_models.take(*it));
        it = m_keys.erase(it);
    }
    emit frameOpenChanged();
    if (!dropped.isEmpty()) {
        emit countChanged();
    }
    for (LoomkitModel* model : dropped) {
        drop(model, false);
    }
}

void LoomkitDynamicModels::release() {
    const QList<LoomkitModel*> models = m_models.values();
    const bool hadModels = !m_models.isEmpty();
    m_models.clear();
    m_keys.clear();
    m_indexes.clear();
    if (m_active) {
        m_active.reset();
        ++m_frame;
        emit frameOpenChanged();
    }
    if (hadModels) {
        emit countChanged();
    }
    for (LoomkitModel* model : models) {
        drop(model, true);
    }
}

// maybeDispose spares a model whose disposeWithView is false, so the view count decides: at 0 it
// is disposed and deleted anyway, at 1 it is only orphaned. A model that is already disposed goes
// even while shown, and the second dispose call does nothing.
void LoomkitDynamicModels::drop(LoomkitModel* model, bool disposeAlways) {
    if (disposeAlways) {
        model->dispose();
    } else {
        model->maybeDispose();
    }
    if (model->isDisposed() || model->viewCount() == 0) {
        model->dispose();
        model->deleteLater();
    } else {
        // Still shown by a row view that holds it as a handed-down model:
        // the view's state disposes and deletes it when the view goes.
        model->setOrphaned(true);
    }
}

LoomkitModel* LoomkitDynamicModels::build() {
    LoomkitModel* model = nullptr;
    if (m_cppBuilder) {
        model = m_cppBuilder();
    } else if (m_builder) {
        QQmlContext* context = m_builder->creationContext();
        if (context == nullptr) {
            context = qmlContext(this);
        }
        QObject* object = m_builder->create(context);
        model = qobject_cast<LoomkitModel*>(object);
        if (model == nullptr) {
            qWarning() << "LoomkitDynamicModels: the builder must make a LoomkitModel"
                       << m_builder->errors();
            delete object;
            return nullptr;
        }
    } else {
        qWarning() << "LoomkitDynamicModels: getModel without a builder";
        return nullptr;
    }
    model->setParent(this);
    // Explicit C++ ownership keeps the QML garbage collector off a model that m_models still
    // points to.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

} // namespace tc::ui
