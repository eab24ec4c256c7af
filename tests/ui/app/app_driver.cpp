/*
 * Runs the app in-process on a temporary folder and acts on its window through QTest. Lookups go
 * through find(), which walks the visible item tree afresh on each call, so a returned item is
 * good only for the step at hand. start() replaces the shell that the other methods reach through
 * window(); without a shell nothing is found. Helpers that use QVERIFY return only from themselves
 * on failure, so a caller that depends on one has to check the test's state.
 */
#include "app_driver.h"

#include "hosted/config/hosted_config.h"
#include "nav/app_state_notifier.h"
#include "nav/lk_router.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace {

// Depth first, parent before children, so the first match in childItems() order wins when names
// repeat. A hidden item ends the search of its whole subtree. Visible here is Qt's flag: an item
// that is fully transparent or outside the window still counts.
QQuickItem* findVisible(QQuickItem* item, const QString& name) {
    if (!item || !item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    const auto children = item->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = findVisible(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

// An unset or empty variable answers false without loading anything; a configuration that fails to
// load also counts as not hosted.
bool AppDriver::hosted() {
    if (qEnvironmentVariableIsEmpty("TUNECRATE_CONFIG"))
        return false;
    const auto config = tc::hosted::HostedConfig::load(QString());
    return config.ok() && config->backend == tc::hosted::BackendKind::Hosted;
}

AppDriver::AppDriver() {
    // Set before the early return below, so both modes hash cheaply.
    backendOptions.hashParams = tc::PasswordHashParams::fastForTests();
    if (!hosted())
        return;
    const auto config = tc::hosted::HostedConfig::load(QString()).value();
    QNetworkAccessManager network;
    const QStringList resets = {
        QStringLiteral("http://%1/emulator/v1/projects/%2/accounts")
            .arg(config.authEmulatorHost, config.projectId),
        QStringLiteral("http://%1/emulator/v1/projects/%2/databases/(default)/documents")
            .arg(config.firestoreEmulatorHost, config.projectId)};
    // The emulator now and then answers a clear with CANCELLED (499) while it
    // still winds down the streams of a test that just ended: ask again.
    for (const QString& url : resets) {
        QString failure;
        // Each attempt waits up to 10 s and each failed one is followed by a 200 ms pause, so a
        // dead emulator costs at most about 51 s per address (5 × 10.2 s). An empty failure means
        // success and ends the loop.
        for (int attempt = 0; attempt < 5; ++attempt) {
            QNetworkReply* reply = network.deleteResource(QNetworkRequest(QUrl(url)));
            const bool finished = QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000);
            failure = finished && reply->error() == QNetworkReply::NoError ? QString()
                                                                           : reply->errorString();
            reply->deleteLater();
            if (failure.isEmpty())
                break;
            QTest::qWait(200);
        }
        // Only a warning: the test still runs, on whatever data the emulator kept.
        if (!failure.isEmpty())
            qWarning().noquote() << "the emulator could not be cleared:" << url << failure;
    }
}

AppDriver::~AppDriver() {
    stop();
}

// Both folders lie in the driver's one temporary directory, so a second start() finds what the
// first left there.
tc::AppPaths AppDriver::paths() const {
    tc::AppPaths paths;
    paths.dataDir = QDir(m_dir.path()).filePath(QStringLiteral("data"));
    paths.configDir = QDir(m_dir.path()).filePath(QStringLiteral("config"));
    paths.origin = tc::AppPaths::Origin::CommandLine;
    return paths;
}

// The folders come first because opening a file does not create them. WriteOnly truncates, so
// earlier preferences are replaced; a short write returns false.
bool AppDriver::writePreferences(const QByteArray& json) {
    const tc::AppPaths folders = paths();
    if (!folders.ensureExists())
        return false;
    QFile file(folders.preferencesFile());
    return file.open(QIODevice::WriteOnly) && file.write(json) == json.size();
}

bool AppDriver::start(int splashMs) {
    // The old shell goes before the new one opens the same folders.
    stop();
    const tc::AppPaths paths = this->paths();
    if (!paths.ensureExists())
        return false;
    AppShellOptions options;
    // Read at this point, so a test changes backendOptions before it calls start().
    options.backends = backendOptions;
    options.splashMs = splashMs;
    auto shell = AppShell::start(paths, options);
    if (!shell) {
        qWarning().noquote() << shell.error().message;
        return false;
    }
    m_shell = std::move(shell).value();
    // The null check guards the wait, which needs a window. On false here the shell stays held
    // until the next stop().
    return window() != nullptr && QTest::qWaitForWindowExposed(window());
}

bool AppDriver::startAndSettle(int splashMs) {
    return start(splashMs) &&
           QTest::qWaitFor([] { return !tc::ui::AppStateNotifier::instance().loading(); }, 5000);
}

void AppDriver::stop() {
    m_shell.reset();
}

QQuickItem* AppDriver::find(const QString& objectName) const {
    return window() ? findVisible(window()->contentItem(), objectName) : nullptr;
}

// Unlike findVisible() this also descends into hidden items, so the output tells an item that is
// missing from one that is merely hidden.
static void dumpTree(QQuickItem* item, int depth) {
    if (!item)
        return;
    qWarning().noquote() << QString(depth * 2, QLatin1Char(' ')) << item->metaObject()->className()
                         << item->objectName() << item->isVisible() << item->size();
    for (QQuickItem* child : item->childItems())
        dumpTree(child, depth + 1);
}

// Looks the name up again on every poll, so items created during the wait are found. With
// TC_DUMP_TREE set, a timeout prints the item tree.
bool AppDriver::waitForVisible(const QString& objectName, int timeoutMs) const {
    const bool found = QTest::qWaitFor([&] { return find(objectName) != nullptr; }, timeoutMs);
    if (!found && qEnvironmentVariableIsSet("TC_DUMP_TREE"))
        dumpTree(window()->contentItem(), 0);
    return found;
}

QString AppDriver::topPageName() const {
    return tc::ui::LKRouter::instance().currentName();
}

bool AppDriver::splashShown() const {
    return find(QStringLiteral("splash")) != nullptr;
}

void AppDriver::click(QQuickItem* item) {
    QVERIFY2(item, "nothing to click");
    // mapToScene takes the item's own coordinates: an unscaled 80 × 40 item at scene position
    // (100, 50) is clicked at (140, 70).
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window(), Qt::LeftButton, {}, centre.toPoint());
}

void AppDriver::click(const QString& objectName) {
    // Looked up once, without waiting: call waitForVisible() first for an item that is still to
    // appear.
    QQuickItem* item = find(objectName);
    QVERIFY2(item, qPrintable(objectName + QStringLiteral(" is not on screen")));
    click(item);
}

void AppDriver::type(const QString& fieldObjectName, const QString& text) {
    QQuickItem* field = find(fieldObjectName);
    QVERIFY2(field, qPrintable(fieldObjectName + QStringLiteral(" is not on screen")));
    // Key events go to the window, which hands them to the item with active focus, so typing
    // before the focus arrives would lose characters or put them elsewhere. The field is not
    // cleared first.
    field->forceActiveFocus();
    QTRY_VERIFY(field->hasActiveFocus());
    for (const QChar c : text)
        QTest::keyClick(window(), c.toLatin1());
}

void AppDriver::pressEnterIn(const QString& fieldObjectName) {
    QQuickItem* field = find(fieldObjectName);
    QVERIFY2(field, qPrintable(fieldObjectName + QStringLiteral(" is not on screen")));
    field->forceActiveFocus();
    QTest::keyClick(window(), Qt::Key_Return);
}

void AppDriver::signUpThroughScreens(const QString& name,
                                     const QString& email,
                                     const QString& password) {
    QVERIFY(waitForVisible(QStringLiteral("signUpLink")));
    click(QStringLiteral("signUpLink"));
    QVERIFY(waitForVisible(QStringLiteral("signUpWidget")));
    type(QStringLiteral("signUpNameInput"), name);
    type(QStringLiteral("signUpEmailInput"), email);
    type(QStringLiteral("signUpPasswordInput"), password);
    type(QStringLiteral("signUpConfirmInput"), password);
    click(QStringLiteral("signUpButton"));
    // The main screen showing is the sign that sign-up went through.
    QVERIFY(waitForVisible(QStringLiteral("tunecrateWidget")));
}

QObject* AppDriver::settingsDrawer() const {
    // Declared in the main screen, which the router makes without a parent
    // object: it is found from the screen's item.
    QQuickItem* screen = find(QStringLiteral("tunecrateWidget"));
    // findChild searches all descendants; the result is null while the main screen is not visible.
    return screen ? screen->findChild<QObject*>(QStringLiteral("settingsDrawer")) : nullptr;
}

void AppDriver::openDrawer() {
    QVERIFY(waitForVisible(QStringLiteral("settingsButton")));
    // A QPointer turns null if the drawer is destroyed while the waits below run the event loop,
    // which is why their conditions test it first.
    const QPointer<QObject> drawer = settingsDrawer();
    QVERIFY(drawer);
    if (!drawer->property("opened").toBool()) {
        // A drawer still closing is visible, and so are its items until it has
        // closed; then they go. It closes first; only then is the button free.
        QTRY_VERIFY(drawer && !drawer->property("visible").toBool());
        click(QStringLiteral("settingsButton"));
        // Opened: it has slid in and settled.
        QTRY_VERIFY(drawer && drawer->property("opened").toBool());
    }
    QVERIFY(waitForVisible(QStringLiteral("logOutAction")));
}

void AppDriver::logOut() {
    openDrawer();
    // A failed QVERIFY in openDrawer() returns only from there; without this check the click would
    // go ahead with no open drawer.
    if (QTest::currentTestFailed())
        return;
    click(QStringLiteral("logOutAction"));
}

QString AppDriver::signedInEmailInDrawer() {
    openDrawer();
    if (QTest::currentTestFailed())
        return {};
    // The text may arrive after the drawer has opened, so it is polled until it is not empty. The
    // wait's own result is dropped because a timeout already shows as an empty string.
    QString email;
    (void)QTest::qWaitFor(
        [&] {
            QQuickItem* text = find(QStringLiteral("drawerEmail"));
            email = text ? text->property("text").toString() : QString();
            return !email.isEmpty();
        },
        5000);
    return email;
}
