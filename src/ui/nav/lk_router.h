#pragma once

#include "transition_info.h"

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QQmlEngine;
class QJSEngine;

namespace tc::ui {

class AppStateNotifier;

// Turns a string parameter into its value; none when it cannot.
using AsyncParamLoader = std::function<std::optional<QVariant>(const QString&)>;

// What a page builder gets: the request (location, name, parameters and
// extra data), the route's loaders and the values they produced.
struct LKParameters {
    QString location;
    QString name;
    QVariantMap params; // path, then query parameters
    QVariantMap extra;
    std::map<QString, AsyncParamLoader> asyncParams;
    QVariantMap futureParamValues;

    // Parameters of the request (path and query, then the extra data's
    // entries, later ones replacing earlier ones).
    QVariantMap allParams() const;
    // Whether any string parameter has a loader.
    bool hasFutures() const;
    // Runs every loader of a string parameter; a loader that yields none
    // leaves its value unresolved. Returns whether all resolved.
    bool completeFutures();
    QVariantMap toVariantMap() const;
};

// One row of the route table.
struct LKRoute {
    QString name;
    QString path;
    bool requireAuth = false;
    std::map<QString, AsyncParamLoader> asyncParams;
    // The QML page (the builder).
    QUrl page;
};

// The pages on screen, bottom first. QML shows them with a Repeater; rows
// are inserted and removed (never reset), so the pages below a pushed one
// keep their state.
class LKPageStack : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The router owns the page stack")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        PageKeyRole = Qt::UserRole + 1,
        NameRole,
        LocationRole,
        SourceRole,
        HasTransitionRole,
        TransitionTypeRole,
        TransitionDurationRole,
        ParametersRole,
    };
    struct Page {
        int key = 0;
        QString name;
        QString location;
        QUrl source;
        TransitionInfo transition;
        LKParameters parameters;
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_pages.size()); }
    const std::vector<Page>& pages() const { return m_pages; }
    void push(Page page);
    void pop();
    void replaceAll(Page page);

signals:
    void countChanged();

private:
    std::vector<Page> m_pages;
};

// The app's router: named routes with per-route redirects that re-run on
// every notification of the AppStateNotifier, replacing (go) and pushing
// navigation, and an error page for unknown locations.
//
// Redirect of every route, before its page is built and after each
// notification: a signed-in user with a remembered location goes there (and
// it is forgotten); a signed-out user asking for a route that needs a user
// has the location remembered (if none is) and goes to "/signin".
class LKRouter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
    Q_PROPERTY(QString currentName READ currentName NOTIFY locationChanged)
    Q_PROPERTY(tc::ui::LKPageStack* pages READ pages CONSTANT)

public:
    static LKRouter& instance();
    static LKRouter* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    // No default argument: QML must take instance() through create().
    explicit LKRouter(QObject* parent);

    // The route table, in the order of registration.
    static std::vector<LKRoute> routeTable();
    // The page for unknown locations: the same choice as "/".
    static QUrl errorPage();

    // Builds the router on `notifier` and goes to "/". A second call
    // replaces the notifier and starts over.
    void createRouter(AppStateNotifier& notifier);
    bool isCreated() const { return m_notifier != nullptr; }

    QString location() const;
    QString currentName() const;
    LKPageStack* pages() { return &m_pages; }

    Q_INVOKABLE void go(const QString& location, const QVariantMap& extra = {});
    Q_INVOKABLE void goNamed(const QString& name, const QVariantMap& extra = {});
    Q_INVOKABLE void pushNamed(const QString& name, const QVariantMap& extra = {});
    Q_INVOKABLE bool canPop() const { return m_pages.count() > 1; }
    Q_INVOKABLE void pop();

    // Goes (replacing the location) to the named route unless the calling
    // view is gone (mounted false) or a remembered location is waiting.
    Q_INVOKABLE void goNamedAuth(const QString& name, bool mounted, const QVariantMap& extra = {});
    // Back one page, or to "/" when there is none below.
    Q_INVOKABLE void safePop();

    // The extra data of a fade over `durationMs`, for QML callers.
    Q_INVOKABLE QVariantMap fadeTransitionExtra(int durationMs = 300) const;

signals:
    void locationChanged();

private:
    std::optional<LKRoute> routeForPath(const QString& path) const;
    std::optional<LKRoute> routeForName(const QString& name) const;
    // Where the redirects send a request for `location`; none to stay.
    std::optional<QString> redirect(const QString& location);
    // Follows redirects from `location` and builds the page it ends on.
    LKPageStack::Page resolve(QString location, const QVariantMap& extra);
    void refresh();

    AppStateNotifier* m_notifier = nullptr;
    std::vector<LKRoute> m_routes;
    LKPageStack m_pages;
    int m_nextKey = 1;
};

} // namespace tc::ui
