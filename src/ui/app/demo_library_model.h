#pragma once

#include "core/store/subscription.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tc::ui {

// The "Load demo library" action of the empty main screen. It watches
// whether the signed-in user has any set (one live query, limited to one
// set) and loads the demo library (loadDemoLibraryForSignedInUser) on
// request: `loading` while it runs; a failure shows in the snack bar and
// leaves the action available again.
class DemoLibraryModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // True once the signed-in user's sets are known to be none: the action
    // is offered. False while unknown, when a set exists, or signed out.
    Q_PROPERTY(bool libraryEmpty READ libraryEmpty NOTIFY libraryEmptyChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // The fraction of the load done, 0..1.
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)

public:
    explicit DemoLibraryModel(QObject* parent = nullptr);
    ~DemoLibraryModel() override;

    bool libraryEmpty() const { return m_libraryEmpty; }
    bool loading() const { return m_loading; }
    double progress() const { return m_progress; }

    // Starts loading, unless a load is running.
    Q_INVOKABLE void load();

signals:
    void libraryEmptyChanged();
    void loadingChanged();
    void progressChanged();
    // The load has ended; `error` is empty after a success.
    void finished(const QString& error);

private:
    void watchSets();
    void setLibraryEmpty(bool empty);
    void setLoading(bool loading);
    void setProgress(double progress);

    Subscription m_sets;
    QString m_uid;
    bool m_libraryEmpty = false;
    bool m_loading = false;
    double m_progress = 0.0;
};

} // namespace tc::ui
