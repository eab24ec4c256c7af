#pragma once

#include <QJSValue>
#include <QObject>
#include <QQmlListProperty>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace tc::ui {

// The base of every screen and component model: the half of a view that
// holds its editable state (text, focus, selections, child models) and
// outlives the view's rebuilds.
//
// Life cycle:
// - attach(): the first attachment runs initModel() once (child models
//   declared inside the model, or adopted with adoptChild(), are attached
//   first, so the model's own initialisation can use them).
// - maybeDispose(): what a view calls when it goes away. A model the view
//   built itself (disposeWithView true) is disposed; a model handed down by
//   a parent (disposeWithView false) survives until its parent is disposed.
// - dispose(): runs disposeModel() once, then disposes every child model and
//   releases every LoomkitDynamicModels the model owns.
//
// QML subclasses hook into the life cycle with the `initializing` and
// `disposing` signals; C++ subclasses override initModel() / disposeModel().
// Child objects declared inside a model in QML (`LoomkitModel { FormFieldController
// {} }`) are owned by it.
class LoomkitModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool initialized READ isInitialized NOTIFY initializedChanged)
    Q_PROPERTY(bool disposed READ isDisposed NOTIFY disposedChanged)
    Q_PROPERTY(bool disposeWithView READ disposeWithView WRITE setDisposeWithView NOTIFY
                   disposeWithViewChanged)
    Q_PROPERTY(bool notifyOnChange READ notifyOnChange NOTIFY notifyOnChangeChanged)
    Q_PROPERTY(QQmlListProperty<QObject> data READ data)
    Q_CLASSINFO("DefaultProperty", "data")

public:
    explicit LoomkitModel(QObject* parent = nullptr);
    ~LoomkitModel() override;

    bool isInitialized() const { return m_initialized; }
    bool isDisposed() const { return m_disposed; }
    bool disposeWithView() const { return m_disposeWithView; }
    void setDisposeWithView(bool value);
    bool notifyOnChange() const { return m_notifyOnChange; }

    // Runs initModel() on the first call; later calls do nothing. A disposed
    // model is not initialised again.
    Q_INVOKABLE void attach();
    Q_INVOKABLE void maybeDispose();
    Q_INVOKABLE void dispose();

    // The parent's rebuild request. It is invoked by notifyUpdate() only when
    // notifyOnChange is true (the app never sets it). Returns this model.
    LoomkitModel* setOnUpdate(std::function<void()> callback, bool notifyOnChange = false);
    Q_INVOKABLE tc::ui::LoomkitModel* setOnUpdate(const QJSValue& callback,
                                                  bool notifyOnChange = false);
    // What the view calls after its state changed.
    Q_INVOKABLE void notifyUpdate();

    // Takes ownership of `child` (a LoomkitModel or LoomkitDynamicModels, or
    // any QObject) and, for a model, attaches it when this model already is.
    void adoptChild(QObject* child);
    // Creates a child model of type T owned by this model.
    template <typename T, typename... Args> T* createChildModel(Args&&... args) {
        auto* child = new T(std::forward<Args>(args)...);
        adoptChild(child);
        return child;
    }

    // How many live views show this model (LoomkitViewState keeps it).
    int viewCount() const { return m_viewCount; }
    void addView() { ++m_viewCount; }
    void removeView() { --m_viewCount; }
    // Set by LoomkitDynamicModels when it drops a model still shown by a view
    // without disposing it: the last view to go then disposes and deletes it.
    bool isOrphaned() const { return m_orphaned; }
    void setOrphaned(bool orphaned) { m_orphaned = orphaned; }

    QQmlListProperty<QObject> data();

signals:
    void initializedChanged();
    void disposedChanged();
    void disposeWithViewChanged();
    void notifyOnChangeChanged();
    // Emitted by the first attach, before `initialized` turns true.
    void initializing();
    // Emitted by dispose, before the children are released.
    void disposing();

protected:
    // Subclass hooks; the base versions do nothing.
    virtual void initModel() {}
    virtual void disposeModel() {}

private:
    static void appendData(QQmlListProperty<QObject>* list, QObject* object);
    static qsizetype dataCount(QQmlListProperty<QObject>* list);
    static QObject* dataAt(QQmlListProperty<QObject>* list, qsizetype index);
    static void clearData(QQmlListProperty<QObject>* list);

    QList<QObject*> m_data;
    std::function<void()> m_onUpdate;
    QJSValue m_jsOnUpdate;
    int m_viewCount = 0;
    bool m_initialized = false;
    bool m_disposed = false;
    bool m_disposeWithView = true;
    bool m_notifyOnChange = false;
    bool m_orphaned = false;
};

} // namespace tc::ui
