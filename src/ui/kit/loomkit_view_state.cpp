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
            built->setParent(this);
            QQmlEngine::setObjectOwnership(built, QQmlEngine::CppOwnership);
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
    } else if (model->parent() == this && model->isDisposed()) {
        // Built here and replaced while the view stays: free it now.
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
