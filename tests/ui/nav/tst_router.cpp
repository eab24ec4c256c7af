// The router's redirects and navigation helpers, and the notifier that drives
// them, without a window.

#include "nav/app_state_notifier.h"
#include "nav/lk_router.h"

#include <QSignalSpy>
#include <QTest>

using namespace tc;
using namespace tc::ui;

namespace {

// Drives an AppStateNotifier and an LKRouter together and reads the outcome from the location, the
// page stack and the number of notifications. User events enter through update(), and the router,
// created on the same notifier, redirects as the user changes. init() builds a new pair for each
// test; those that navigate first call settle(), because loading lasts until a user event has come
// and the splash has ended. A protected location requested while signed out is remembered in the
// notifier and used at sign-in. The last test covers route parameters alone and needs neither
// object.
TunecrateFirebaseUser signedIn(const QString& uid) {
    AuthUser user;
    user.uid = uid;
    user.email = uid + QStringLiteral("@example.com");
    return TunecrateFirebaseUser(user);
}

// A default-constructed user, without a uid, stands for nobody being signed in.
TunecrateFirebaseUser signedOut() {
    return TunecrateFirebaseUser();
}

} // namespace

class RouterTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AppStateNotifier> notifier;
    std::unique_ptr<LKRouter> router;

    // A router past the splash with the given first user event.
    void settle(const TunecrateFirebaseUser& user) {
        // Both calls are needed: after update() alone the notifier still reports that it is
        // loading.
        notifier->update(user);
        notifier->stopShowingSplashImage();
    }

private slots:
    void init() {
        notifier = std::make_unique<AppStateNotifier>(nullptr);
        router = std::make_unique<LKRouter>(nullptr);
        router->createRouter(*notifier);
    }
    void cleanup() {
        // The router goes first because it was created on a reference to the notifier.
        router.reset();
        notifier.reset();
    }

    void notifierNotifiesOnlyWhenTheUserChanges_data() {
        QTest::addColumn<QStringList>("uids"); // "" = signed out
        QTest::addColumn<int>("notifications");
        // The first event notifies whatever it carries, since there is no earlier user to compare
        // it with.
        QTest::newRow("first event") << QStringList{QStringLiteral("a")} << 1;
        QTest::newRow("same uid again")
            << QStringList{QStringLiteral("a"), QStringLiteral("a")} << 1;
        QTest::newRow("another uid") << QStringList{QStringLiteral("a"), QStringLiteral("b")} << 2;
        QTest::newRow("sign-out") << QStringList{QStringLiteral("a"), QString()} << 2;
        // Two signed-out events both notify: without a uid there is nothing to match, unlike the
        // repeated "a" above.
        QTest::newRow("signed out twice") << QStringList{QString(), QString()} << 2;
    }
    void notifierNotifiesOnlyWhenTheUserChanges() {
        QFETCH(QStringList, uids);
        QFETCH(int, notifications);
        QSignalSpy spy(notifier.get(), &AppStateNotifier::notified);
        for (const QString& uid : uids)
            notifier->update(uid.isEmpty() ? signedOut() : signedIn(uid));
        QCOMPARE(spy.count(), notifications);
    }

    void prepareAuthEventSuppressesExactlyTheNextNotification() {
        QSignalSpy spy(notifier.get(), &AppStateNotifier::notified);
        // The suppression is used up by one update: the sign-in passes silently and the sign-out
        // after it is counted again.
        notifier->prepareAuthEvent();
        notifier->update(signedIn(QStringLiteral("a")));
        QCOMPARE(spy.count(), 0);
        notifier->update(signedOut());
        QCOMPARE(spy.count(), 1);
    }

    void prepareAuthEventWithARememberedLocationLetsTheRouterRedirect() {
        settle(signedOut());
        // Signed out, this ends at the sign-in page and leaves /tunecrate remembered in the
        // notifier.
        router->go(QStringLiteral("/tunecrate"));
        notifier->prepareAuthEvent();
        notifier->update(signedIn(QStringLiteral("a")));
        // The remembered location outweighs prepareAuthEvent(): the sign-in still moves the
        // router, and the location is cleared once it has been used.
        QCOMPARE(router->location(), QStringLiteral("/tunecrate"));
        QVERIFY(!notifier->redirectLocation());
    }

    void loadingLastsUntilTheFirstEventAndTheEndOfTheSplash() {
        QVERIFY(notifier->loading());
        notifier->update(signedOut());
        QVERIFY(notifier->loading());
        notifier->stopShowingSplashImage();
        QVERIFY(!notifier->loading());
    }

    void protectedRouteRemembersTheFirstRequestOnly() {
        settle(signedOut());
        router->go(QStringLiteral("/tunecrate?tab=2"));
        QCOMPARE(router->location(), QStringLiteral("/signin"));
        QCOMPARE(router->currentName(), QStringLiteral("SignIn"));
        // A second refused request must not overwrite the first, so the remembered location keeps
        // its ?tab=2.
        router->go(QStringLiteral("/tunecrate"));
        QCOMPARE(*notifier->redirectLocation(), QStringLiteral("/tunecrate?tab=2"));
    }

    void openRoutesAreReachedSignedOut_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("name");
        QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("_initialize");
        QTest::newRow("sign-in") << QStringLiteral("/signin") << QStringLiteral("SignIn");
        QTest::newRow("sign-up") << QStringLiteral("/signup") << QStringLiteral("SignUp");
        QTest::newRow("playground")
            << QStringLiteral("/playgroundPage") << QStringLiteral("PlaygroundPage");
        // An unknown location is kept as it was typed, but it has no route and therefore an empty
        // name.
        QTest::newRow("unknown") << QStringLiteral("/nowhere") << QString();
    }
    void openRoutesAreReachedSignedOut() {
        QFETCH(QString, location);
        QFETCH(QString, name);
        settle(signedOut());
        router->go(location);
        QCOMPARE(router->location(), location);
        QCOMPARE(router->currentName(), name);
        // Open routes leave nothing behind that a later sign-in would jump to.
        QVERIFY(!notifier->redirectLocation());
    }

    void unknownLocationShowsTheSameChoiceAsTheRoot() {
        settle(signedOut());
        router->go(QStringLiteral("/nowhere"));
        // The last page in the list is the one on top, here the error page, which the first entry
        // of the route table uses too.
        QCOMPARE(router->pages()->pages().back().source, LKRouter::errorPage());
        QCOMPARE(LKRouter::routeTable().front().page, LKRouter::errorPage());
    }

    void goNamedAuthDoesNothingForAGoneViewOrAWaitingLocation() {
        settle(signedOut());
        // The second argument tells whether the calling view still exists; with false the call
        // changes nothing.
        router->goNamedAuth(QStringLiteral("SignUp"), false);
        QCOMPARE(router->location(), QStringLiteral("/"));

        router->go(QStringLiteral("/tunecrate")); // remembered
        // The view exists this time, but a location is waiting, so the call gives way to it and
        // the sign-in page stays.
        router->goNamedAuth(QStringLiteral("SignUp"), true);
        QCOMPARE(router->location(), QStringLiteral("/signin"));

        // With nothing waiting any more, the same call goes through and carries its 300 ms fade
        // along to the page.
        notifier->clearRedirectLocation();
        router->goNamedAuth(QStringLiteral("SignUp"), true, router->fadeTransitionExtra(300));
        QCOMPARE(router->location(), QStringLiteral("/signup"));
        const TransitionInfo transition = router->pages()->pages().back().transition;
        QVERIFY(transition.hasTransition);
        QCOMPARE(transition.durationMs, 300);
    }

    void pagesWithoutTransitionInfoHaveNone() {
        settle(signedOut());
        router->goNamed(QStringLiteral("SignUp"));
        QCOMPARE(router->pages()->pages().back().transition, TransitionInfo::appDefault());
        QVERIFY(!TransitionInfo::appDefault().hasTransition);
        // The default has a duration even though its transition is off, so a duration alone does
        // not mean that a page animates.
        QCOMPARE(TransitionInfo::appDefault().durationMs, 300);
    }

    void pushKeepsThePageBelowAndSafePopReturnsToIt() {
        settle(signedOut());
        router->goNamed(QStringLiteral("SignIn"));
        // The key identifies this entry in the stack; finding it again after the pop shows that
        // the page was kept and not built anew.
        const int signInKey = router->pages()->pages().back().key;
        router->pushNamed(QStringLiteral("SignUp"));
        QCOMPARE(router->pages()->count(), 2);
        QCOMPARE(router->location(), QStringLiteral("/signup"));
        router->safePop();
        QCOMPARE(router->pages()->count(), 1);
        QCOMPARE(router->pages()->pages().back().key, signInKey);
        // Nothing below: back to the root.
        router->safePop();
        QCOMPARE(router->location(), QStringLiteral("/"));
    }

    void signOutNotificationSendsAProtectedPageToSignIn() {
        settle(signedIn(QStringLiteral("a")));
        router->go(QStringLiteral("/tunecrate"));
        QCOMPARE(router->location(), QStringLiteral("/tunecrate"));
        // No navigation call is made here: the notification alone makes the router check the
        // current page again.
        notifier->update(signedOut());
        QCOMPARE(router->location(), QStringLiteral("/signin"));
        QCOMPARE(*notifier->redirectLocation(), QStringLiteral("/tunecrate"));
    }

    void signInGoesToTheRememberedLocation() {
        settle(signedOut());
        // Set by hand, without a refused request, to show that sign-in depends only on what the
        // notifier remembers.
        notifier->setRedirectLocationIfUnset(QStringLiteral("/tunecrate"));
        notifier->update(signedIn(QStringLiteral("a")));
        QCOMPARE(router->location(), QStringLiteral("/tunecrate"));
    }

    void asyncParametersResolveThroughTheirLoaders() {
        LKParameters parameters;
        parameters.params.insert(QStringLiteral("setId"), QStringLiteral("s1"));
        parameters.params.insert(QStringLiteral("plain"), QStringLiteral("x"));
        parameters.extra.insert(QStringLiteral("count"), 3);
        // Parameters count as futures only once a loader is registered under their name.
        QVERIFY(!parameters.hasFutures());
        // A loader receives the raw string of its parameter, so "s1" becomes "sets/s1" in
        // futureParamValues.
        parameters.asyncParams[QStringLiteral("setId")] = [](const QString& id) {
            return std::optional<QVariant>(QStringLiteral("sets/") + id);
        };
        parameters.asyncParams[QStringLiteral("count")] = [](const QString&) {
            return std::optional<QVariant>(); // not a string: never run
        };
        QVERIFY(parameters.hasFutures());
        // The skipped loader for count does not make the whole result a failure.
        QVERIFY(parameters.completeFutures());
        QCOMPARE(parameters.futureParamValues.value(QStringLiteral("setId")).toString(),
                 QStringLiteral("sets/s1"));
        QVERIFY(!parameters.futureParamValues.contains(QStringLiteral("count")));

        parameters.asyncParams[QStringLiteral("plain")] = [](const QString&) {
            return std::optional<QVariant>();
        };
        // A loader that runs and returns nothing does fail the whole call, and no value is stored
        // under its name.
        QVERIFY(!parameters.completeFutures());
        QVERIFY(!parameters.futureParamValues.contains(QStringLiteral("plain")));
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(RouterTest)
#include "tst_router.moc"
