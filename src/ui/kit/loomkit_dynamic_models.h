#pragma once

#include "loomkit_model.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QSet>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace tc::ui {

// Keyed child models for the rows of a list (the track rows, keyed by the
// track's document id).
//
// Rows ask for their model with getModel(key, index) while they are laid out.
// The first request of a frame opens the frame's set of active keys and
// schedules a clean-up for after the frame; a key asked for twice in one frame
// yields the same model, and its recorded index is the later one. After the
// frame, every key that was not asked for loses its index and its model (the
// model gets maybeDispose()), so a row that was not laid out comes back later
// with a fresh model from the builder. A frame without requests removes
// nothing.
//
// "A frame" is one pass of the event loop: the clean-up is posted when the
// pass opens and runs once the work of the current event (a list's layout, a
// Repeater's rebuild) is done. endFrame() runs it at once.
//
// Use from QML: rows call getModel for every row in one pass (a Repeater or a
// ListView rebuilt from the new row list) and hand the model down to the row
// view (LoomkitViewState.model), which makes it survive the row view. A model
// dropped while a row view still shows it is not disposed under that view: it
// is marked orphaned and the last view to let go disposes and deletes it.
// Dropped models no view shows are disposed and deleted at once.
//
// release() (called by the owning model's dispose) disposes every model it
// still holds, whatever their disposeWithView.
class LoomkitDynamicModels : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Makes one model (the component's root must be a LoomkitModel).
    Q_PROPERTY(QQmlComponent* builder READ builder WRITE setBuilder NOTIFY builderChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QStringList keys READ keys NOTIFY countChanged)
    // True between the first getModel of a frame and the frame's clean-up.
    Q_PROPERTY(bool frameOpen READ frameOpen NOTIFY frameOpenChanged)

public:
    explicit LoomkitDynamicModels(QObject* parent = nullptr);
    ~LoomkitDynamicModels() override;

    QQmlComponent* builder() const { return m_builder; }
    void setBuilder(QQmlComponent* builder);
    // C++ builder; takes precedence over the QML component.
    void setBuilder(std::function<LoomkitModel*()> builder);

    int count() const { return static_cast<int>(m_keys.size()); }
    // Keys in the order their models were made.
    QStringList keys() const { return m_keys; }
    bool frameOpen() const { return m_active.has_value(); }

    Q_INVOKABLE tc::ui::LoomkitModel* getModel(const QString& key, int index);
    // The model held for `key` without requesting it (null when none).
    Q_INVOKABLE tc::ui::LoomkitModel* modelFor(const QString& key) const;
    // The list position recorded for `key`, or -1.
    Q_INVOKABLE int indexOf(const QString& key) const { return m_indexes.value(key, -1); }
    // Runs the after-frame clean-up now; nothing when no frame is open.
    Q_INVOKABLE void endFrame();
    Q_INVOKABLE void release();

signals:
    void builderChanged();
    void countChanged();
    void frameOpenChanged();

private:
    LoomkitModel* build();
    void drop(LoomkitModel* model, bool disposeAlways);

    QPointer<QQmlComponent> m_builder;
    std::function<LoomkitModel*()> m_cppBuilder;
    QStringList m_keys;
    QHash<QString, LoomkitModel*> m_models;
    QHash<QString, int> m_indexes;
    std::optional<QSet<QString>> m_active;
    quint64 m_frame = 0;
};

} // namespace tc::ui
