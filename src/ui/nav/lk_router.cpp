/*
 * Turns a location or route name into a page and keeps the stack of pages that QML shows. Each
 * request passes through resolve(), which follows redirects, matches the final path against the
 * route table, and fills in the parameters and transition. The finished page then either replaces
 * the stack or goes on top of it. AppStateNotifier supplies the signed-in state and the remembered
 * location, and its notified signal makes refresh() test the current page again.
 */
#include "lk_router.h"

#include "app_state_notifier.h"
#include "kit/shared_singleton.h"

#include <QQmlEngine>
#include <QUrlQuery>

namespace tc::ui {

namespace {

QUrl pageUrl(const char* file) {
    return QUrl(QStringLiteral("qrc:/Tunecrate/qml/app/") + QLatin1String(file));
}

// A remembered location that redirects to itself (or a loop of them) must
// not hang the app: after this many steps the last one stands.
constexpr int kMaxRedirects = 8;

} // namespace

// --- LKParameters -----------------------------------------------------------------

QVariantMap LKParameters::allParams() const {
    QVariantMap all = params;
    // Inserting into the map overwrites an equal key, so with id=1 in the query and id=2 in the
    // extra data the result holds 2.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        all.insert(it.key(), it.value());
    return all;
}

bool LKParameters::hasFutures() const {
    const QVariantMap all = allParams();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        // A value that is already typed, such as an object handed over in the extra data, needs no
        // loading even if its key has a loader.
        if (it.value().metaType() == QMetaType::fromType<QString>() &&
            asyncParams.count(it.key()) > 0)
            return true;
    }
    return false;
}

bool LKParameters::completeFutures() {
    bool all = true;
    const QVariantMap request = allParams();
    for (auto it = request.cbegin(); it != request.cend(); ++it) {
        const auto loader = asyncParams.find(it.key());
        if (loader == asyncParams.end() || it.value().metaType() != QMetaType::fromType<QString>())
            continue;
        std::optional<QVariant> value;
        try {
            // Loaders run one after another on the calling thread, so a slow one delays the
            // navigation.
            value = loader->second(it.value().toString());
        } catch (...) {
            // A loader that throws is treated like one that yields none, so one bad parameter
            // doesn't stop the others or the page.
            value.reset();
        }
        if (value)
            futureParamValues.insert(it.key(), *value);
        else
            all = false;
    }
    return all;
}

QVariantMap LKParameters::toVariantMap() const {
    return {{QStringLiteral("location"), location},
            {QStringLiteral("name"), name},
            {QStringLiteral("params"), params},
            {QStringLiteral("extra"), extra},
            {QStringLiteral("futureParamValues"), futureParamValues}};
}

// --- LKPageStack ------------------------------------------------------------------

int LKPageStack::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a page row, and those have no children.
    return parent.isValid() ? 0 : count();
}

QVariant LKPageStack::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const Page& page = m_pages[static_cast<size_t>(index.row())];
    switch (role) {
    case PageKeyRole:
        return page.key;
    case NameRole:
        return page.name;
    case LocationRole:
        return page.location;
    case SourceRole:
        return page.source;
    case HasTransitionRole:
        return page.transition.hasTransition;
    case TransitionTypeRole:
        return static_cast<int>(page.transition.transitionType);
    case TransitionDurationRole:
        return page.transition.durationMs;
    case ParametersRole:
        return page.parameters.toVariantMap();
    default:
        return {};
    }
}

QHash<int, QByteArray> LKPageStack::roleNames() const {
    return {{PageKeyRole, "pageKey"},
            {NameRole, "name"},
            {LocationRole, "location"},
            {SourceRole, "source"},
            {HasTransitionRole, "hasTransition"},
            {TransitionTypeRole, "transitionType"},
            {TransitionDurationRole, "transitionDuration"},
            {ParametersRole, "parameters"}};
}

void LKPageStack::push(Page page) {
    // The row is taken before the page is added, because the view must be told the new index
    // before the data changes.
    const int row = count();
    beginInsertRows({}, row, row);
    m_pages.push_back(std::move(page));
    endInsertRows();
    emit countChanged();
}

void LKPageStack::pop() {
    if (m_pages.empty())
        return;
    const int row = count() - 1;
    beginRemoveRows({}, row, row);
    m_pages.pop_back();
    endRemoveRows();
    emit countChanged();
}

void LKPageStack::replaceAll(Page page) {
    // The new page goes on top first, then the old ones go: the view never
    // shows an empty stack.
    push(std::move(page));
    if (count() > 1) {
        // After the push the new page is last. With three old pages count() is 4, so rows 0 to 2
        // go and the new page moves from row 3 to row 0.
        beginRemoveRows({}, 0, count() - 2);
        m_pages.erase(m_pages.begin(), m_pages.end() - 1);
        endRemoveRows();
        emit countChanged();
    }
}

// --- LKRouter ---------------------------------------------------------------------

LKRouter& LKRouter::instance() {
    static LKRouter router(nullptr);
    return router;
}

LKRouter* LKRouter::create(QQmlEngine*, QJSEngine*) {
    return sharedWithQml(instance());
}

LKRouter::LKRouter(QObject* parent) : QObject(parent), m_routes(routeTable()) {}

std::vector<LKRoute> LKRouter::routeTable() {
    return {
        {QStringLiteral("_initialize"),
         QStringLiteral("/"),
         false,
         {},
         pageUrl("InitialPageWidget.qml")},
        {QStringLiteral("Tunecrate"),
         QStringLiteral("/tunecrate"),
         true,
         {},
         pageUrl("TunecrateWidget.qml")},
        {QStringLiteral("SignIn"),
         QStringLiteral("/signin"),
         false,
         {},
         pageUrl("SignInWidget.qml")},
        {QStringLiteral("SignUp"),
         QStringLiteral("/signup"),
         false,
         {},
         pageUrl("SignUpWidget.qml")},
        {QStringLiteral("PlaygroundPage"),
         QStringLiteral("/playgroundPage"),
         false,
         {},
         pageUrl("EmptyPageWidget.qml")},
        // The earlier main screen: the inline uploader for the selected
        // playlist.
        {QStringLiteral("TunecrateSnapshot20240725"),
         QStringLiteral("/tunecratesnapshot20240725"),
         true,
         {},
         QUrl(QStringLiteral("qrc:/Tunecrate/qml/upload/UploadTracksInlinePage.qml"))},
    };
}

QUrl LKRouter::errorPage() {
    return pageUrl("InitialPageWidget.qml");
}

void LKRouter::createRouter(AppStateNotifier& notifier) {
    // Without this the old notifier would go on triggering refresh(), and passing the same
    // notifier twice would run it twice for each signal.
    if (m_notifier)
        disconnect(m_notifier, nullptr, this, nullptr);
    m_notifier = &notifier;
    connect(m_notifier, &AppStateNotifier::notified, this, &LKRouter::refresh);
    // The notifier is in place before this first navigation, so redirects already apply to it.
    go(QStringLiteral("/"));
}

QString LKRouter::location() const {
    return m_pages.pages().empty() ? QString() : m_pages.pages().back().location;
}

QString LKRouter::currentName() const {
    return m_pages.pages().empty() ? QString() : m_pages.pages().back().name;
}

std::optional<LKRoute> LKRouter::routeForPath(const QString& path) const {
    for (const LKRoute& route : m_routes) {
        if (route.path == path)
            return route;
    }
    return std::nullopt;
}

std::optional<LKRoute> LKRouter::routeForName(const QString& name) const {
    for (const LKRoute& route : m_routes) {
        if (route.name == name)
            return route;
    }
    return std::nullopt;
}

std::optional<QString> LKRouter::redirect(const QString& location) {
    // Before createRouter() there is no user state to judge by, so requests go through as asked.
    if (!m_notifier)
        return std::nullopt;
    if (m_notifier->shouldRedirect()) {
        // The target is copied out first, since clearing empties the optional it comes from.
        // Clearing it also ends shouldRedirect(), so the next pass in resolve() tests the target
        // by the ordinary route rule.
        const QString target = *m_notifier->redirectLocation();
        m_notifier->clearRedirectLocation();
        return target;
    }
    // The path alone is matched: "/tunecrate?tab=2" finds the route "/tunecrate", while the full
    // text with its query is what gets remembered.
    const auto route = routeForPath(QUrl(location).path());
    if (route && route->requireAuth && !m_notifier->loggedIn()) {
        m_notifier->setRedirectLocationIfUnset(location);
        return QStringLiteral("/signin");
    }
    return std::nullopt;
}

LKPageStack::Page LKRouter::resolve(QString location, const QVariantMap& extra) {
    QVariantMap pageExtra = extra;
    // A signed-out request for "/tunecrate" becomes "/signin" in the first step. That route needs
    // no user, so the second step finds no target and the loop ends.
    for (int step = 0; step < kMaxRedirects; ++step) {
        const auto target = redirect(location);
        if (!target || *target == location)
            break;
        location = *target;
        pageExtra.clear(); // a redirect is a new request: the extra stays behind
    }
    const QUrl url(location);
    const auto route = routeForPath(url.path());

    LKPageStack::Page page;
    // Each resolved page takes a fresh key, so two pages of the same route can still be told
    // apart.
    page.key = m_nextKey++;
    page.location = location;
    // An unknown path gets an empty name and the error page, but keeps the location that was asked
    // for.
    page.name = route ? route->name : QString();
    page.source = route ? route->page : errorPage();
    // The transition travels inside the extra data. After a redirect that data is empty, so the
    // app's default applies, as it does when the entry is absent or can't be converted.
    page.transition =
        TransitionInfo::fromVariant(pageExtra.value(QLatin1String(kTransitionInfoKey)))
            .value_or(TransitionInfo::appDefault());
    page.parameters.location = location;
    page.parameters.name = page.name;
    const QUrlQuery query(url);
    // A repeated query key keeps its last value: "?a=1&a=2" leaves a as 2.
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
        page.parameters.params.insert(key, value);
    page.parameters.extra = pageExtra;
    if (route)
        page.parameters.asyncParams = route->asyncParams;
    // The loaders finish before the page reaches the stack, so QML receives the values with the
    // page's other parameters. A parameter that didn't resolve has no entry in futureParamValues,
    // and the page is still built.
    if (page.parameters.hasFutures())
        page.parameters.completeFutures();
    return page;
}

void LKRouter::go(const QString& location, const QVariantMap& extra) {
    m_pages.replaceAll(resolve(location, extra));
    emit locationChanged();
}

void LKRouter::goNamed(const QString& name, const QVariantMap& extra) {
    const auto route = routeForName(name);
    // An unknown name leaves the stack as it is, unlike an unknown location given to go(), which
    // shows the error page.
    if (!route) {
        qWarning().noquote() << "No route named" << name;
        return;
    }
    go(route->path, extra);
}

void LKRouter::pushNamed(const QString& name, const QVariantMap& extra) {
    const auto route = routeForName(name);
    if (!route) {
        qWarning().noquote() << "No route named" << name;
        return;
    }
    LKPageStack::Page page = resolve(route->path, extra);
    // A location that differs from the route's own path is the sign of a redirect: pushing
    // "Tunecrate" while signed out comes back as "/signin".
    if (page.location != route->path) {
        // Redirected elsewhere: that location replaces the stack.
        m_pages.replaceAll(std::move(page));
    } else {
        m_pages.push(std::move(page));
    }
    emit locationChanged();
}

void LKRouter::pop() {
    // The bottom page stays, so once a page has been shown this can't empty the stack.
    if (!canPop())
        return;
    m_pages.pop();
    emit locationChanged();
}

void LKRouter::goNamedAuth(const QString& name, bool mounted, const QVariantMap& extra) {
    // While a location is remembered the router's own redirect decides where to go, and navigating
    // here as well would compete with it.
    if (!mounted || (m_notifier && m_notifier->redirectLocation()))
        return;
    goNamed(name, extra);
}

void LKRouter::safePop() {
    if (canPop())
        pop();
    else
        go(QStringLiteral("/"));
}

QVariantMap LKRouter::fadeTransitionExtra(int durationMs) const {
    // The key is the one resolve() looks up, so the result can be passed as `extra` to any of the
    // navigation calls.
    return {
        {QLatin1String(kTransitionInfoKey), QVariant::fromValue(TransitionInfo::fade(durationMs))}};
}

void LKRouter::refresh() {
    // Before the first navigation there is no current location to test.
    if (m_pages.pages().empty())
        return;
    const QString current = location();
    const auto target = redirect(current);
    // After sign-in on "/signin" with "/tunecrate" remembered, the target differs and go()
    // replaces the stack. With no target, or one equal to the current location, the pages stay
    // untouched and keep their state.
    if (target && *target != current)
        go(*target);
}

} // namespace tc::ui
