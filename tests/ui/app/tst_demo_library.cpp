// The demo library as a user meets it: the real app on a fresh data folder,
// signed up through the screens, with the empty library's "Load demo library"
// button and the --demo start-up load.

#include "app/demo_library_start.h"
#include "app_driver.h"
#include "core/app/lk_app_state.h"
#include "core/app/service_locator.h"
#include "library_seed.h"
#include "qml_warnings.h"
#include "snackbar/snack_bar_controller.h"
#include "upload/upload_services.h"

#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using namespace library_seed;
using tc::ui::SnackBarController;

namespace {

const QString kButton = QStringLiteral("loadDemoLibraryButton");
// In the order the sidebar shows them; whole lists are compared, so a wrong order or a duplicate
// fails too.
const QStringList kDemoSets{QStringLiteral("Demo: Rehearsals"),
                            QStringLiteral("Demo: Sound check")};

// The visible items whose object name starts with `prefix`, top to bottom.
QList<QQuickItem*> visibleItems(QQuickItem* root, const QString& prefix) {
    QList<QQuickItem*> found;
    // A lambda cannot name itself while its type is being deduced, hence the std::function. An
    // invisible item ends the walk for its whole subtree, and a null root gives an empty list.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!item || !item->isVisible())
            return;
        if (item->objectName().startsWith(prefix))
            found << item;
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(root);
    // Child order need not match the order on screen for list delegates, so the items are sorted
    // by their scene position.
    std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
    });
    return found;
}

// The walk matches by prefix, so names are compared again in full: "setName" would otherwise also
// take in an item called "setNameLabel".
QStringList visibleTexts(QQuickItem* root, const QString& name) {
    QStringList texts;
    for (QQuickItem* item : visibleItems(root, name))
        if (item->objectName() == name)
            texts << item->property("text").toString();
    return texts;
}

} // namespace

// Tests sign up on a fresh app, start the demo load by the button or by the --demo hook, and pass
// through verifyDemoShown, which compares what the main screen displays. Some also query or write
// the store directly through the library_seed helpers. Around every test, init empties the list of
// QML warnings and cleanup fails the test if any were recorded.
class DemoLibraryTest : public QObject {
    Q_OBJECT

    bool signedUp(AppDriver& app) {
        if (!app.startAndSettle())
            return false;
        app.signUpThroughScreens(QStringLiteral("Ann Example"),
                                 QStringLiteral("ann@example.com"),
                                 QStringLiteral("correct horse"));
        // The flag is checked because a failure inside signUpThroughScreens does not stop this
        // function.
        return !QTest::currentTestFailed() && app.waitForVisible(QStringLiteral("tunecrateWidget"));
    }

    // Looked up afresh on every call, so a retried check finds the screen even if it appears or is
    // replaced while waiting.
    QQuickItem* screen(AppDriver& app) { return app.find(QStringLiteral("tunecrateWidget")); }

    // The sidebar lists the demo sets, the first demo playlist is selected and
    // shows its two tracks.
    void verifyDemoShown(AppDriver& app) {
        // The first check waits for the load itself and gets 30 s; the ones after it only follow
        // the display and use the default timeout.
        QTRY_COMPARE_WITH_TIMEOUT(
            visibleTexts(screen(app), QStringLiteral("setName")), kDemoSets, 30000);
        QTRY_COMPARE(visibleTexts(screen(app), QStringLiteral("breadcrumbSetName")),
                     QStringList{QStringLiteral("Demo: Rehearsals")});
        QTRY_COMPARE(visibleTexts(screen(app), QStringLiteral("breadcrumbPlaylistName")),
                     QStringList{QStringLiteral("Warm-ups")});
        QTRY_COMPARE(visibleItems(screen(app), QStringLiteral("trackRow_")).size(), 2);
    }

private slots:
    void initTestCase() {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        // Install this once only: a second call would save recordQmlWarning as its own previous
        // handler, and the next message would recurse without end.
        installQmlWarningRecorder();
    }
    void init() {
        qmlWarnings.clear();
        SnackBarController::instance().clear();
    }
    void cleanup() {
        // Runs after the test function has returned and its local AppDriver is gone, so warnings
        // raised while the app shuts down count as well.
        QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
    }

    void theDemoOptionIsReadFromTheCommandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("requested");
        const QString program = QStringLiteral("tunecrate");
        QTest::addRow("none") << QStringList{program} << false;
        QTest::addRow("alone") << QStringList{program, QStringLiteral("--demo")} << true;
        QTest::addRow("after the data folder") << QStringList{program,
                                                              QStringLiteral("--data-dir"),
                                                              QStringLiteral("/d"),
                                                              QStringLiteral("--demo")}
                                               << true;
        // Here --demo is the value of --data-dir, so it must not be taken for the option.
        QTest::addRow("a data folder named --demo")
            << QStringList{program, QStringLiteral("--data-dir"), QStringLiteral("--demo")}
            << false;
        // The first argument is the program's name and is not searched for options.
        QTest::addRow("the program's own name") << QStringList{QStringLiteral("--demo")} << false;
        QTest::addRow("another spelling")
            << QStringList{program, QStringLiteral("--demo=1"), QStringLiteral("-demo")} << false;
    }
    void theDemoOptionIsReadFromTheCommandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, requested);
        QCOMPARE(tc::ui::demoLibraryRequested(arguments), requested);
    }

    void anEmptyLibraryLoadsTheDemoFromItsButton() {
        AppDriver app;
        QVERIFY(signedUp(app));
        QVERIFY(app.waitForVisible(QStringLiteral("playlistUnselectedWidget")));
        QVERIFY(app.waitForVisible(kButton));
        QQuickItem* button = app.find(kButton);
        QCOMPARE(button->property("text").toString(), QStringLiteral("Load demo library"));
        QVERIFY(button->isEnabled());

        app.click(kButton);
        // At once: disabled, with its spinner and the loading label.
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->property("text").toString(), QStringLiteral("Loading demo library…"));
        QTRY_VERIFY(app.find(QStringLiteral("demoLibrarySpinner")));

        verifyDemoShown(app);
        QTRY_VERIFY(!app.find(kButton));
        // A successful load says nothing in the snack bar, which is kept for the failure.
        QVERIFY(!SnackBarController::instance().isShowing());
    }

    void aDemoSetCarriesTheFieldsOfASetMadeInTheNewSetDialog() {
        AppDriver app;
        QVERIFY(signedUp(app));
        QVERIFY(app.waitForVisible(kButton));
        app.click(kButton);
        verifyDemoShown(app);
        app.click(QStringLiteral("newSetButton"));
        QVERIFY(app.waitForVisible(QStringLiteral("newSetNameField")));
        app.type(QStringLiteral("newSetNameField"), QStringLiteral("Gigs"));
        app.click(QStringLiteral("newSetCreateButton"));
        // Two demo sets and the new one; the wait also makes sure that the set is listed before
        // the store is queried.
        QTRY_COMPARE(visibleTexts(screen(app), QStringLiteral("setName")).size(), 3);

        QObject context;
        std::optional<tc::Result<tc::QuerySnapshot>> found;
        // Asks for sets that list the user as a reader and are not deleted, so a demo set lacking
        // either field would be missing from the three.
        auth().store().runQuery(
            tc::Query(tc::CollectionReference(QStringLiteral("sets")))
                .whereArrayContains(QStringLiteral("read_allowed"), tc::Value(me().id()))
                .whereEqualTo(QStringLiteral("is_deleted"), tc::Value(false))
                .orderBy(QStringLiteral("set_name")),
            &context,
            [&](tc::Result<tc::QuerySnapshot> r) { found = std::move(r); });
        QTRY_VERIFY(found.has_value());
        QVERIFY(found->ok());
        std::map<QString, tc::ValueMap> byName;
        for (const tc::DocumentSnapshot& doc : (*found)->documents)
            byName[doc.data.value(QStringLiteral("set_name")).toString()] = doc.data;
        QCOMPARE(byName.size(), size_t(3));
        const tc::ValueMap made = byName[QStringLiteral("Gigs")];
        const tc::ValueMap demo = byName[QStringLiteral("Demo: Rehearsals")];
        QStringList demoKeys = demo.keys();
        QStringList madeKeys = made.keys();
        // Sorted on both sides, so that only the presence of the fields counts and not their
        // order.
        demoKeys.sort();
        madeKeys.sort();
        QCOMPARE(demoKeys, madeKeys);
        // These values depend on the user and not on the particular set, so they must be equal.
        // The name is left out, as it differs by design.
        for (const char* key : {"owner_ref",
                                "created_by",
                                "updated_by",
                                "read_allowed",
                                "write_allowed",
                                "collaborators",
                                "is_deleted",
                                "order"})
            QVERIFY2(demo.value(QLatin1String(key)) == made.value(QLatin1String(key)), key);
        // The two sets were made at different moments, so only the type of the times can be
        // compared.
        for (const char* key : {"created_at", "updated_at"})
            QVERIFY2(demo.value(QLatin1String(key)).is(tc::Value::Type::Timestamp), key);
    }

    void aLibraryWithASetHasNoButton() {
        AppDriver app;
        QVERIFY(signedUp(app));
        QVERIFY(app.waitForVisible(kButton));
        tc::WriteBatch batch;
        batch.set(tc::CollectionReference(QStringLiteral("sets")).document(QStringLiteral("s1")),
                  setData(QStringLiteral("Gigs")));
        // Written behind the screen's back: the sidebar has to pick up the change from the store,
        // and the button has to go without any user action.
        QVERIFY(commit(std::move(batch)));
        QTRY_COMPARE(visibleTexts(screen(app), QStringLiteral("setName")),
                     QStringList{QStringLiteral("Gigs")});
        QTRY_VERIFY(!app.find(kButton));
        // Adding a set selects no playlist, so the placeholder stays and only its button
        // disappears.
        QVERIFY(app.find(QStringLiteral("playlistUnselectedWidget")));
    }

    void aFailedLoadShowsItsReasonAndOffersTheButtonAgain() {
        AppDriver app;
        QVERIFY(signedUp(app));
        QVERIFY(app.waitForVisible(kButton));
        auto* services = tc::ServiceLocator::instance().find<tc::ui::UploadServices>();
        QVERIFY(services);
        // Keeps a handle to the same storage, because the reset below clears the one in services
        // and the second half of the test needs it back.
        const std::weak_ptr<tc::ObjectStorage> storage = services->storage;
        services->storage.reset(); // the file storage has gone away

        app.click(kButton);
        QTRY_VERIFY(SnackBarController::instance().text().contains(
            QStringLiteral("The demo library could not be loaded")));
        // Both conditions are retried together, with a new lookup each time, since the button may
        // be missing or still disabled for a while.
        QTRY_VERIFY(app.find(kButton) && app.find(kButton)->isEnabled());
        QCOMPARE(app.find(kButton)->property("text").toString(),
                 QStringLiteral("Load demo library"));
        // The failed load must leave no set behind; otherwise the library would no longer be empty
        // and the button would not be offered.
        QVERIFY(visibleTexts(screen(app), QStringLiteral("setName")).isEmpty());

        services->storage = storage; // back: the same button now works
        app.click(kButton);
        verifyDemoShown(app);
    }

    void theDemoOptionLoadsOnSignInOnceAndNeverTwice() {
        AppDriver app;
        QVERIFY(app.startAndSettle());
        QObject run; // the app's run for --demo
        // Called while nobody is signed in, so the load has to wait for the sign-up that follows.
        tc::ui::loadDemoLibraryOnSignIn(&run);
        app.signUpThroughScreens(QStringLiteral("Ann Example"),
                                 QStringLiteral("ann@example.com"),
                                 QStringLiteral("correct horse"));
        QVERIFY(app.waitForVisible(QStringLiteral("tunecrateWidget")));
        verifyDemoShown(app);
        QVERIFY(!app.find(kButton));

        // A later run with --demo, the user still signed in at its start: the
        // library is found, shown again and not written twice.
        tc::LKAppState::instance().setCurrentSelectedPlaylistDocID(QString());
        // With the selection emptied and the change announced, the playlist seen in the second
        // check must have been selected by the second run.
        tc::LKAppState::instance().update();
        QObject again;
        QVERIFY(app.start()); // as main() does: the option is read once the shell runs
        tc::ui::loadDemoLibraryOnSignIn(&again);
        QVERIFY(app.waitForVisible(QStringLiteral("tunecrateWidget")));
        verifyDemoShown(app);
        // Sets written a second time might arrive after the first match, so the list is compared
        // again after a pause; duplicates would make it longer than two.
        QTest::qWait(500);
        QCOMPARE(visibleTexts(screen(app), QStringLiteral("setName")), kDemoSets);
    }
};

QTEST_MAIN(DemoLibraryTest)
#include "tst_demo_library.moc"
