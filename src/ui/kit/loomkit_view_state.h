#pragma once

#include "loomkit_model.h"

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace tc::ui {

// The state object of a view: obtains the view's model and lets it go with
// the view. Declared inside the view:
//
//     Item {
//         id: view
//         property alias model: state.model      // a parent may hand one down
//         LoomkitViewState { id: state; builder: Component { NewSetModel {} } }
//     }
//
// When the view is complete (createModel): a model handed down by a parent
// (set before completion) is used as is and marked not to be disposed with
// this view (disposeWithView false: its parent's model releases it);
// otherwise `builder` makes a fresh model owned by this state. Either way the
// model is attached (initModel runs on its first attachment only).
//
// When the view goes (this object is destroyed with it), maybeDispose() is
// called: a built model is disposed, a handed-down one survives. Setting
// `model` after completion switches to that model the same way.
class LoomkitViewState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(tc::ui::LoomkitModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QQmlComponent* builder READ builder WRITE setBuilder NOTIFY builderChanged)
    // True while the view is on screen: from completion until destruction.
    Q_PROPERTY(bool alive READ isAlive NOTIFY aliveChanged)
    // Whether the current model was handed down (not built here).
    Q_PROPERTY(bool handedDown READ isHandedDown NOTIFY modelChanged)

public:
    explicit LoomkitViewState(QObject* parent = nullptr);
    ~LoomkitViewState() override;

    LoomkitModel* model() const { return m_model; }
    void setModel(LoomkitModel* model);
    QQmlComponent* builder() const { return m_builder; }
    void setBuilder(QQmlComponent* builder);
    bool isAlive() const { return m_alive; }
    bool isHandedDown() const { return m_handedDown; }

    // Runs `change` only while the view is on screen; a change for a view
    // that has gone is dropped silently. From asynchronous code that may
    // outlive the view, prefer Loomkit.safeSetState(view, change), which
    // also copes with the view's objects being already deleted.
    Q_INVOKABLE void safeSetState(const QJSValue& change);

    void classBegin() override;
    void componentComplete() override;

signals:
    void modelChanged();
    void builderChanged();
    void aliveChanged();

private slots:
    void onViewDestruction();

private:
    void adopt(LoomkitModel* model, bool handedDown);
    void letGo();

    QPointer<LoomkitModel> m_model;
    // The model this state built (null when handed down).
    QPointer<LoomkitModel> m_built;
    QPointer<QQmlComponent> m_builder;
    bool m_alive = false;
    bool m_handedDown = false;
    bool m_completing = false;
    bool m_adopted = false;
};

} // namespace tc::ui
