#include "loomkit_view_state.h"

#include "loomkit_model.h"

#include <QDebug>
#include <QQmlContext>
#include <QQmlEngine>

namespace tc::ui {

LoomkitViewState::LoomkitViewState(QObject* parent) : QObject(parent) {}

LoomkitViewState::~LoomkitViewState() {
    m_alive = false;
    letGo();
}

void LoomkitViewState::setModel(LoomkitModel* model) {
    if (model == m_model) {
        return;
    }
    if (!m_alive && !m_completing) {
        // Before completion: only remember it; componentComplete adopts it.
        m_model = model;
        m_handedDown = model != nullptr;
        emit modelChanged();
        return;
    }
    letGo();
    if (model != nullptr) {
        adopt(model, true);
    }
    emit modelChanged();
}

void LoomkitViewState::setBuilder(QQmlComponent* builder) {
    if (builder == m_builder) {
        return;
    }
    m_builder = builder;
    emit builderChanged();
}

void LoomkitViewState::classBegin() {
    // Let go of the model when the view's destruction starts
    // (Component.onDestruction): the model's own handlers still run then,
    // which they no longer do once the view's objects are being deleted.
    // (The attached type is private; its signal is reached by name.)
    if (QObject* attached = qmlAttachedPropertiesObject<QQmlComponent>(this, true)) {
        connect(attached, SIGNAL(destruction()), this, SLOT(onViewDestruction()));
    }
}

void LoomkitViewState::onViewDestruction() {
    if (m_alive) {
        m_alive = false;
        emit aliveChanged();
    }
    letGo();
}

void LoomkitViewState::componentComplete() {
    m_completing = true;
    if (m_model != nullptr) {
        adopt(m_model, true);
    } else if (m_builder != nullptr) {
        QQmlContext* context = m_builder->creationContext();
        if (context == nullptr) {
            context = qmlContext(this);
        }
        QObject* object = m_builder->create(context);
        auto* built = qobject_cast<LoomkitModel*>(object);
        if (built == nullptr) {
            qWarning() << "LoomkitViewState: the builder must make a LoomkitModel"
                       << m_builder->errors();
            delete object;
        } else {
            // Not a child of this object: the view's objects are marked as
            // deleted when it goes, and the model's disposal must still run
            // its handlers. It is deleted once disposed (letGo).
            built->setParent(nullptr);
            QQmlEngine::setObjectOwnership(built, QQmlEngine::CppOwnership);
            m_built = built;
            adopt(built, false);
            emit modelChanged();
        }
    }
    m_completing = false;
    m_alive = true;
    emit aliveChanged();
}

void LoomkitViewState::adopt(LoomkitModel* model, bool handedDown) {
    m_model = model;
    m_handedDown = handedDown;
    if (handedDown) {
        model->setDisposeWithView(false);
    }
    model->addView();
    m_adopted = true;
    model->attach();
}

void LoomkitViewState::letGo() {
    LoomkitModel* model = m_model;
    m_model = nullptr;
    if (!m_adopted || model == nullptr) {
        m_adopted = false;
        return;
    }
    m_adopted = false;
    model->removeView();
    model->maybeDispose();
    if (model->isOrphaned() && model->viewCount() == 0) {
        model->dispose();
        model->deleteLater();
    } else if (model == m_built) {
        // Built here: nobody else holds it. Disposed by maybeDispose unless
        // someone cleared its disposeWithView; it goes either way.
        m_built = nullptr;
        model->dispose();
        model->deleteLater();
    }
}

void LoomkitViewState::safeSetState(const QJSValue& change) {
    if (!m_alive || !change.isCallable()) {
        return;
    }
    const QJSValue result = change.call();
    if (result.isError()) {
        qWarning().noquote() << "safeSetState:" << result.toString();
    }
}

} // namespace tc::ui
