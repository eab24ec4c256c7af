// The edit-track dialog and the reorder dialog as a user meets them: the
// real app on a fresh data folder, signed up through the screens, each
// dialog opened through LKDialogs as the main screen and the track rows open
// it, driven with the mouse and the keyboard, and what it wrote read back
// from the store.

#include "app_driver.h"
#include "core/app/lk_app_state.h"
#include "dialog_test_support.h"
#include "library_seed.h"
#include "qml_warnings.h"
#include "snack_bar_controller.h"
#include "track_dialog_support.h"

#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>

// Runs the edit-track and reorder dialogs one scenario at a time and judges them by two things:
// what the screen shows and what a later read of the store returns. A test seeds documents, opens
// a dialog through openEdit, openReorder or openDialog, drives it, and then looks at the
// DialogOutcome, which settles when the dialog closes. Store writes finish later than the input
// that starts them, so positive checks poll, while checks that nothing happened first wait a fixed
// time and then compare updateTime or the stored orders. The snack bar and the QML warning list
// outlive a single test, which is why init() empties them before it starts a new app.
Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using namespace dialog_test;
using namespace track_dialogs;
using tc::DocumentReference;
using tc::LKAppState;
using tc::Value;
using tc::ValueMap;
using tc::ui::SnackBarController;

// A QtTest class: private slots run as tests, and a slot whose name ends in _data fills the table
// for the slot of the same name. The open helpers return null when a step times out, so a caller
// has to QVERIFY the outcome before dereferencing it.
class TrackDialogsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AppDriver> m_app;
    // Valid only between init() and cleanup(), since m_app is empty outside a test.
    AppDriver& app() { return *m_app; }

    // Opens the edit dialog for `track` and waits until the name read shows.
    std::unique_ptr<DialogOutcome> openEdit(const DocumentReference& track, const QString& shown) {
        // The outcome belongs to the caller, who keeps it for the whole test to see whether and
        // how the dialog closed.
        auto outcome = openDialog(
            app(), kEditFile, {{QStringLiteral("trackPath"), track.path()}}, editOptions());
        if (!outcome || !waitOpened(app(), QStringLiteral("editTrackWidget")))
            return nullptr;
        // The dialog opens before the track has been read, so an open widget is not enough: typing
        // earlier could be overwritten by the name when it arrives. For a track without a name the
        // caller passes an empty string.
        if (!QTest::qWaitFor(
                [&] { return text(app(), QStringLiteral("editTrackNameField")) == shown; }, 5000))
            return nullptr;
        return outcome;
    }

    // Seeds the demos playlist with `names` (ids a, b, c, ...) at scattered
    // orders, and opens the reorder dialog on it until the list shows.
    std::unique_ptr<DialogOutcome> openReorder(const QStringList& names) {
        ensureDemos();
        // Ascending like a playlist's: a new upload (-10), fractions, and
        // tracks moved in (seconds since the epoch).
        for (int i = 0; i < names.size(); ++i) {
            // Gives -10, 7.5, 15, then 1765800022.5 for the fourth name and so on. The values
            // strictly ascend, so the list starts in the sequence of `names`, and none equals the
            // 0, 10, 20 ... that a drop writes, so finding one of those in the store proves a
            // write took place.
            const double order = i == 0 ? -10.0 : i * 7.5 + (i >= 3 ? 1765800000.0 : 0.0);
            // The id is one letter counted from 'a', so twenty names reach 't'; more than 26 would
            // run past 'z'.
            seedTrack(QString(QChar('a' + i)),
                      {{QStringLiteral("track_name"), names[i]}, {QStringLiteral("order"), order}});
        }
        // Opened only after the seeding, so the tests start from a complete list and not from one
        // that is still growing.
        auto outcome = openDialog(app(),
                                  kReorderFile,
                                  {{QStringLiteral("playlistPath"), playlist().path()}},
                                  reorderOptions());
        if (!outcome || !waitOpened(app(), QStringLiteral("reorderTracksWidget")))
            return nullptr;
        if (!app().waitForVisible(QStringLiteral("reorderTracksPlaylistName")))
            return nullptr;
        // An empty playlist has no list item to wait for; its placeholder text marks the end of
        // loading instead.
        const QString shown = names.isEmpty() ? QStringLiteral("reorderTracksEmptyListText")
                                              : QStringLiteral("reorderTrackList");
        if (!app().waitForVisible(shown))
            return nullptr;
        return outcome;
    }

private slots:
    void initTestCase() {
        // A Qt Quick Controls style has to be chosen before the first QML that uses the controls
        // is loaded, and init() loads the app's QML, so this hook is the last chance.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        installQmlWarningRecorder();
    }

    // Every test and every data row gets its own app and its own sign-up, so seeded ids such as
    // "t1" or "a" can be reused. When a check fails in here, QtTest skips the test function.
    void init() {
        qmlWarnings.clear();
        SnackBarController::instance().clear();
        m_app = std::make_unique<AppDriver>();
        QVERIFY(app().startAndSettle());
        app().signUpThroughScreens(QStringLiteral("Ann Example"),
                                   QStringLiteral("ann@example.com"),
                                   QStringLiteral("correct horse"));
    }

    void cleanup() {
        // The app goes first so that warnings raised while its QML is torn down are counted by the
        // check that follows.
        m_app.reset();
        QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
    }

    // --- Edit track ---------------------------------------------------------

    void saveStoresTheNameAsTypedWithUserAndTime_data() {
        // The rows with spaces fix the rule that a name is neither trimmed nor refused for being
        // blank: " " is stored as one space, and only a truly empty name is turned down (see the
        // next test).
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("enter");
        QTest::addRow("Save") << QStringLiteral("Take 2 (final)") << false;
        QTest::addRow("Enter") << QStringLiteral("Take 2 (final)") << true;
        QTest::addRow("a single space, Save") << QStringLiteral(" ") << false;
        QTest::addRow("a single space, Enter") << QStringLiteral(" ") << true;
        QTest::addRow("spaces kept") << QStringLiteral("  Intro  ") << false;
    }
    void saveStoresTheNameAsTypedWithUserAndTime() {
        QFETCH(QString, name);
        QFETCH(bool, enter);
        const DocumentReference track = seedTrack(
            QStringLiteral("t1"), {{QStringLiteral("track_name"), QStringLiteral("Old")}});
        // Kept whole, because the document after the save is compared with this one field by
        // field.
        const auto before = read(track);
        QVERIFY(before);
        auto outcome = openEdit(track, QStringLiteral("Old"));
        QVERIFY(outcome);
        QCOMPARE(text(app(), QStringLiteral("editTrackTitle")), QStringLiteral("Edit Track"));

        replaceText(app(), QStringLiteral("editTrackNameField"), name);
        pressOrEnter(app(), QStringLiteral("editTrack"), QStringLiteral("SaveButton"), enter);
        QVERIFY(waitForOutcome(*outcome));
        QVERIFY(!outcome->rejected);
        // Saving closes the dialog without a result value, just as cancelling does, so only the
        // store can tell the two apart.
        QVERIFY(!outcome->result.isValid());

        // Read back with cold caches: the app and its store start again.
        QVERIFY(app().startAndSettle());
        // Nobody signs up again after the restart: the earlier session has to come back by itself,
        // and the checks below need the user it restores.
        QVERIFY(QTest::qWaitFor([] { return auth().currentUserReference().has_value(); }, 5000));
        const auto after = read(track);
        QVERIFY(after);
        QCOMPARE(after->data.value(QStringLiteral("track_name")).toString(), name);
        QCOMPARE(after->data.value(QStringLiteral("updated_by")).toReference(), me());
        QVERIFY(after->data.value(QStringLiteral("updated_at")).toTimestamp() >
                before->data.value(QStringLiteral("updated_at")).toTimestamp());
        // Nothing else changed, and nothing is audited.
        ValueMap expected = before->data;
        // The expected document is the old one with three fields replaced, so a field that the
        // save dropped, added or changed by accident fails the comparison.
        expected.insert(QStringLiteral("track_name"), name);
        expected.insert(QStringLiteral("updated_by"), me());
        // The exact time cannot be predicted, so it is copied from the result; that it moved
        // forward was checked above.
        expected.insert(QStringLiteral("updated_at"),
                        after->data.value(QStringLiteral("updated_at")));
        QCOMPARE(show(Value(after->data)), show(Value(expected)));
        QCOMPARE(auditCount(), 0);
    }

    void anEmptyNameIsRefusedUntilSomethingIsTyped_data() {
        QTest::addColumn<bool>("hasName");
        QTest::addColumn<bool>("enter");
        QTest::addRow("cleared, Save") << true << false;
        QTest::addRow("cleared, Enter") << true << true;
        QTest::addRow("no stored name, Save") << false << false;
    }
    void anEmptyNameIsRefusedUntilSomethingIsTyped() {
        QFETCH(bool, hasName);
        QFETCH(bool, enter);
        const DocumentReference track = seedTrack(QStringLiteral("t1"), {});
        // A seeded track is named "T1" by default. To get one with no name at all, the document is
        // written again without the track_name key, which is a different case from a name the user
        // has cleared.
        if (!hasName) {
            tc::WriteBatch batch;
            batch.set(track, [] {
                ValueMap data = library_seed::trackData(playlist(), {}, -10.0);
                data.remove(QStringLiteral("track_name"));
                return data;
            }());
            QVERIFY(commit(std::move(batch)));
        }
        const auto before = read(track);
        auto outcome = openEdit(track, hasName ? QStringLiteral("T1") : QString());
        QVERIFY(outcome);
        const QString field = QStringLiteral("editTrackNameField");
        const QString error = field + QStringLiteral("Error");
        // The error must not greet the user: it appears only after an attempt to save, even when
        // the field starts out empty.
        QVERIFY(!app().find(error));
        if (hasName)
            replaceText(app(), field, {});
        pressOrEnter(app(), QStringLiteral("editTrack"), QStringLiteral("SaveButton"), enter);
        QVERIFY(app().waitForVisible(error));
        QCOMPARE(text(app(), error), QStringLiteral("Enter a name."));
        // Leaves time for a wrong close or write to show itself; checked at once, both could still
        // be on their way.
        QTest::qWait(200);
        QVERIFY(!outcome->settled);
        // An unchanged updateTime means that no write reached the document, not even one storing
        // the same values.
        QCOMPARE(read(track)->updateTime, before->updateTime);

        // One character is enough to remove the error, before any second attempt to save. The
        // field is empty at this point, so the saved name is exactly "x".
        app().type(field, QStringLiteral("x"));
        QVERIFY(waitUntilGone(app(), error));
        app().click(QStringLiteral("editTrackSaveButton"));
        QVERIFY(waitForOutcome(*outcome));
        QCOMPARE(read(track)->data.value(QStringLiteral("track_name")).toString(),
                 QStringLiteral("x"));
    }

    void cancelClosesWithoutWriting() {
        const DocumentReference track = seedTrack(QStringLiteral("t1"), {});
        const auto before = read(track);
        auto outcome = openEdit(track, QStringLiteral("T1"));
        QVERIFY(outcome);
        // There has to be an unsaved change, or a cancel that wrongly saved might go unnoticed.
        replaceText(app(), QStringLiteral("editTrackNameField"), QStringLiteral("Unsaved"));
        app().click(QStringLiteral("editTrackCancelButton"));
        QVERIFY(waitForOutcome(*outcome));
        QVERIFY(!outcome->result.isValid());
        QTest::qWait(200);
        QCOMPARE(read(track)->updateTime, before->updateTime);
    }

    void deleteAsksFirstThenDeletesSoftlyAndClosesBoth() {
        const DocumentReference track = seedTrack(QStringLiteral("t1"), {});
        const auto before = read(track);
        auto outcome = openEdit(track, QStringLiteral("T1"));
        QVERIFY(outcome);
        // This edit serves two checks: it must survive cancelling the alert, and it must not be
        // stored by the delete.
        replaceText(app(), QStringLiteral("editTrackNameField"), QStringLiteral("Typed"));

        app().click(QStringLiteral("editTrackDeleteButton"));
        QVERIFY(waitOpened(app(), QStringLiteral("deleteAlertWidget")));
        // The alert's barrier does not close it.
        QTest::mouseClick(
            app().window(), Qt::LeftButton, {}, QPoint(20, app().window()->height() - 20));
        // A close would be animated or delayed, so the alert gets time to go away before it is
        // looked for.
        QTest::qWait(300);
        QVERIFY(app().find(QStringLiteral("deleteAlertWidget")));
        // Cancel: the editor stays, with what was typed.
        app().click(QStringLiteral("deleteAlertCancelButton"));
        QVERIFY(waitUntilGone(app(), QStringLiteral("deleteAlertWidget")));
        QVERIFY(!outcome->settled);
        QCOMPARE(text(app(), QStringLiteral("editTrackNameField")), QStringLiteral("Typed"));
        QCOMPARE(read(track)->updateTime, before->updateTime);

        // The second round confirms. That the alert opens again also shows that cancelling it left
        // the editor usable.
        app().click(QStringLiteral("editTrackDeleteButton"));
        QVERIFY(waitOpened(app(), QStringLiteral("deleteAlertWidget")));
        app().click(QStringLiteral("deleteAlertDeleteButton"));
        // Confirming in the alert has to settle the editor's own outcome, although the editor was
        // never closed directly.
        QVERIFY(waitForOutcome(*outcome));
        QVERIFY(waitUntilGone(app(), QStringLiteral("deleteAlertWidget")));
        QVERIFY(!app().find(QStringLiteral("editTrackWidget")));

        const auto after = read(track);
        QVERIFY(after);
        QCOMPARE(after->data.value(QStringLiteral("is_deleted")).toBool(), true);
        QCOMPARE(after->data.value(QStringLiteral("deleted_by")).toReference(), me());
        // The time itself is unknown, so only its type is checked: a missing field or a plain
        // number would fail.
        QVERIFY(after->data.value(QStringLiteral("deleted_at")).is(Value::Type::Timestamp));
        // The rename typed before is not written, nor anything else.
        QCOMPARE(after->data.value(QStringLiteral("track_name")).toString(), QStringLiteral("T1"));
        // A delete records itself in deleted_by and deleted_at and leaves updated_at as it was, so
        // it does not pass for an edit.
        QCOMPARE(show(after->data.value(QStringLiteral("updated_at"))),
                 show(before->data.value(QStringLiteral("updated_at"))));
    }

    void aFailedSaveKeepsTheDialogOpen() {
        const DocumentReference track = seedTrack(QStringLiteral("t1"), {});
        makeReadOnly(track);
        // Read after makeReadOnly, so that whatever that call does to the document counts as the
        // starting state and not as a write by the dialog.
        const auto before = read(track);
        auto outcome = openEdit(track, QStringLiteral("T1"));
        QVERIFY(outcome);
        replaceText(app(), QStringLiteral("editTrackNameField"), QStringLiteral("Nope"));
        app().click(QStringLiteral("editTrackSaveButton"));
        // Waits until the save attempt is no longer running; the checks below are about what the
        // dialog does after the refusal.
        QTRY_VERIFY(!busy(app(), QStringLiteral("editTrackSaveButton")));
        QTest::qWait(200);
        QVERIFY(!outcome->settled);
        QCOMPARE(read(track)->updateTime, before->updateTime);
    }

    void anUnreadableTrackKeepsTheSpinner() {
        // Opened directly, since openEdit would wait in vain for the name field. No document
        // exists under this path.
        auto outcome = openDialog(
            app(), kEditFile, {{QStringLiteral("trackPath"), QStringLiteral("tracks/missing")}});
        QVERIFY(outcome);
        QVERIFY(app().waitForVisible(QStringLiteral("editTrackSpinner")));
        QTest::qWait(300);
        QVERIFY(app().find(QStringLiteral("editTrackSpinner")));
        QVERIFY(!app().find(QStringLiteral("editTrackNameField")));
    }

    // --- Reorder ------------------------------------------------------------

    void theDialogShowsThePlaylistAndItsTracksByOrder() {
        // Neither a deleted track nor a track of another playlist is listed.
        seedTrack(QStringLiteral("gone"),
                  {{QStringLiteral("is_deleted"), true}, {QStringLiteral("order"), 0.0}});
        seedTrack(
            QStringLiteral("elsewhere"),
            {{QStringLiteral("playlist_ref"), DocumentReference(QStringLiteral("playlists/x"))}});
        // The deleted track's order 0 lies between Intro (-10) and Verse (7.5), so if it were
        // listed it would turn up in the middle of the names compared below.
        auto outcome = openReorder(
            {QStringLiteral("Intro"), QStringLiteral("Verse"), QStringLiteral("Outro")});
        QVERIFY(outcome);
        QCOMPARE(text(app(), QStringLiteral("reorderTracksTitle")),
                 QStringLiteral("Reorder Tracks in "));
        QCOMPARE(text(app(), QStringLiteral("reorderTracksPlaylistName")), QStringLiteral("Demos"));
        QCOMPARE(shownNames(app()),
                 (QStringList{
                     QStringLiteral("Intro"), QStringLiteral("Verse"), QStringLiteral("Outro")}));
        QVERIFY(!reorderingShown(app()));
        // The list is exactly as tall as its rows: 3 × (box + 6).
        QQuickItem* list = app().find(QStringLiteral("reorderTrackList"));
        QQuickItem* row = app().find(QStringLiteral("reorderTrackItem_0"));
        QVERIFY(list && row);
        // Row heights include the gap, so three rows fill the list with nothing left over and
        // nothing cut off.
        QCOMPARE(list->height(), 3 * row->height());
    }

    void aDropWritesTenStepOrdersForTheNewSequence_data() {
        QTest::addColumn<int>("from");
        // `to` is the index at which the row ends up, not a gap between rows: moving 0 to 2 turns
        // a, b, c into b, c, a.
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("expected");
        QTest::addRow("first to last")
            << 0 << 2 << QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")};
        QTest::addRow("last to top")
            << 2 << 0 << QStringList{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")};
        QTest::addRow("middle down one")
            << 1 << 2 << QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")};
        // A drop on the row's own place is still a write: the sequence stays, but the stored -10,
        // 7.5 and 15 become 0, 10 and 20.
        QTest::addRow("in place") << 1 << 1
                                  << QStringList{QStringLiteral("a"),
                                                 QStringLiteral("b"),
                                                 QStringLiteral("c")};
    }
    void aDropWritesTenStepOrdersForTheNewSequence() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, expected);
        auto outcome = openReorder({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        QVERIFY(outcome);
        const QStringList ids{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        const auto before = read(trackRef(QStringLiteral("a")));

        dragRow(app(), from, to);
        // The last of three tracks gets (3 - 1) * 10 = 20, a value no seeded track has, so this
        // waits for the new orders and cannot succeed on the old ones.
        QTRY_VERIFY(storedOrders(ids).value(expected.last()) == Value(qint64{20}));
        const QMap<QString, Value> orders = storedOrders(ids);
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(show(orders.value(expected[i])), show(Value(qint64{i} * 10)));
        // Only "order" is written.
        const auto after = read(trackRef(QStringLiteral("a")));
        // Track "a" gets a new order in each row of the table, as it starts at -10, so its
        // unchanged updated_at shows that reordering does not count as editing the track.
        QCOMPARE(show(after->data.value(QStringLiteral("updated_at"))),
                 show(before->data.value(QStringLiteral("updated_at"))));

        // The list is read again and shows the stored order; the dialog stays.
        QStringList names;
        // The tracks were seeded with the names A, B and C under the ids a, b and c, so the
        // upper-case id is the name on screen.
        for (const QString& id : expected)
            names << id.toUpper();
        QTRY_COMPARE(shownNames(app()), names);
        QVERIFY(!reorderingShown(app()));
        QVERIFY(!outcome->settled);
    }

    void whileWritingTheListKeepsItsPlaceInvisibly() {
        auto outcome = openReorder({QStringLiteral("A"), QStringLiteral("B")});
        QVERIFY(outcome);
        QQuickItem* list = app().find(QStringLiteral("reorderTrackList"));
        QQuickItem* widget = app().find(QStringLiteral("reorderTracksWidget"));
        // Measured before the write starts, to show later that the dialog does not shrink or jump
        // while the list is hidden.
        const qreal height = widget->height();
        QObject* model = widget->property("model").value<QObject*>();
        QVERIFY(model);
        // The store answers later, never from inside the call: right after
        // the drop the dialog shows the writing state.
        QMetaObject::invokeMethod(model, "reorder", Q_ARG(int, 0), Q_ARG(int, 2));
        // This check and the three after it must run before the event loop turns again. That is
        // why the model is called directly: a simulated drag processes events, and the short
        // writing state could be over by then.
        QVERIFY(model->property("isReordering").toBool());
        QVERIFY(reorderingShown(app()));
        // `list` was found before the write and is still used here: the list is made transparent
        // through its parent, not removed, which is what keeps its space.
        QCOMPARE(list->parentItem()->opacity(), 0.0);
        QCOMPARE(widget->height(), height);
        QTRY_VERIFY(!model->property("isReordering").toBool());
        // With two rows the target 2 lies past the last index and puts A at the end. The model's
        // second argument is thus not the final index that dragRow takes.
        QTRY_COMPARE(shownNames(app()), (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
    }

    // However far the pointer goes, the dragged row stays inside the card
    // (at the list's first or last slot), and the drop lands there.
    void aDraggedRowStaysInsideTheCard_data() {
        // The pointer's travel in pixels from the middle row's handle, far enough to leave the
        // list in either direction.
        QTest::addColumn<int>("offset");
        QTest::addColumn<QStringList>("expected");
        QTest::addRow("far below")
            << 600 << QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")};
        QTest::addRow("far above")
            << -600 << QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")};
    }
    void aDraggedRowStaysInsideTheCard() {
        QFETCH(int, offset);
        QFETCH(QStringList, expected);
        auto outcome = openReorder({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        QVERIFY(outcome);
        QQuickItem* handle = app().find(QStringLiteral("reorderTrackDragHandle_1"));
        QQuickItem* card = app().find(QStringLiteral("reorderTracksCard"));
        QVERIFY(handle && card);
        // The handle's parent is the box that follows the pointer, so its place on screen is what
        // has to stay inside the card.
        QQuickItem* box = handle->parentItem();
        const QRectF inside(card->mapToScene(QPointF(0, 0)), card->size());
        const QPoint start =
            handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
        QQuickWindow* window = app().window();
        QTest::mousePress(window, Qt::LeftButton, {}, start);
        for (int i = 1; i <= 30; ++i) {
            // Thirty steps of 20 pixels for an offset of 600. Many small moves let the loop catch
            // a row that leaves the card only for part of the way.
            const QPoint p = start + QPoint(0, offset * i / 30);
            // Built by hand so that the event says the left button is still held; without that a
            // move is mere hovering and drags nothing.
            QMouseEvent move(
                QEvent::MouseMove, p, window->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
            QCoreApplication::sendEvent(window, &move);
            QTest::qWait(10);
            const QRectF dragged(box->mapToScene(QPointF(0, 0)), box->size());
            // Touching the card's edge still counts as inside, as QRectF::contains includes the
            // border.
            QVERIFY2(inside.contains(dragged),
                     qPrintable(QStringLiteral("the row at y %1, the card %2 to %3")
                                    .arg(dragged.top())
                                    .arg(inside.top())
                                    .arg(inside.bottom())));
        }
        // Released far away from any row: the drop has to use the slot at which the row was held,
        // not the pointer's position.
        QTest::mouseRelease(window, Qt::LeftButton, {}, start + QPoint(0, offset));
        const QStringList ids{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        QTRY_VERIFY(storedOrders(ids).value(expected.last()) == Value(qint64{20}));
        QCOMPARE(show(storedOrders(ids).value(expected.first())), show(Value(qint64{0})));
    }

    void aLongPlaylistScrollsInsideTheWindowAndStillReorders() {
        QStringList names;
        for (int i = 0; i < 20; ++i)
            names << QStringLiteral("Take %1").arg(i);
        auto outcome = openReorder(names);
        QVERIFY(outcome);
        QQuickItem* widget = app().find(QStringLiteral("reorderTracksWidget"));
        QQuickItem* scroller = app().find(QStringLiteral("reorderTracksScroller"));
        QQuickItem* list = app().find(QStringLiteral("reorderTrackList"));
        QQuickItem* row = app().find(QStringLiteral("reorderTrackItem_0"));
        QVERIFY(widget && scroller && list && row);
        QVERIFY(widget->height() <= app().window()->height());
        QCOMPARE(list->height(), 20 * row->height());
        // The content is taller than its viewport, so it must be possible to scroll; otherwise the
        // rows at the end could not be reached.
        QVERIFY(scroller->property("interactive").toBool());

        // Scrolled to the end, the last two rows swap.
        scroller->setProperty("contentY",
                              scroller->property("contentHeight").toReal() - scroller->height());
        // Works only after the scroll above, since the mouse needs both rows in view. Row 19 is
        // "t" and row 18 is "s"; after the swap they hold 18 * 10 = 180 and 19 * 10 = 190.
        dragRow(app(), 19, 18);
        QTRY_COMPARE(show(storedOrders({QStringLiteral("t")}).value(QStringLiteral("t"))),
                     show(Value(qint64{180})));
        QCOMPARE(show(storedOrders({QStringLiteral("s")}).value(QStringLiteral("s"))),
                 show(Value(qint64{190})));
        // The first row was not touched, yet its order went from -10 to 0: a drop renumbers the
        // whole playlist and not just the rows that changed places.
        QCOMPARE(show(storedOrders({QStringLiteral("a")}).value(QStringLiteral("a"))),
                 show(Value(qint64{0})));
    }

    void aPlaylistWithoutTracksShowsThePlaceholder() {
        auto outcome = openReorder({});
        QVERIFY(outcome);
        QCOMPARE(text(app(), QStringLiteral("reorderTracksEmptyListText")),
                 QStringLiteral("This playlist doesn't have any tracks yet. Upload at least two "
                                "audio files to enable reordering."));
        QVERIFY(!app().find(QStringLiteral("reorderTrackList")));
    }

    void aSingleTrackCanBeDraggedAndGetsOrderZero() {
        auto outcome = openReorder({QStringLiteral("Solo")});
        QVERIFY(outcome);
        // Reads the store on each call, because QTRY_COMPARE evaluates it again until it matches.
        const auto order = [] {
            return show(storedOrders({QStringLiteral("a")}).value(QStringLiteral("a")));
        };
        dragRow(app(), 0, 0);
        QTRY_COMPARE(order(), show(Value(qint64{0})));
        QTRY_COMPARE(shownNames(app()), QStringList{QStringLiteral("Solo")});

        // The first drop already stored 0, so a second drop would prove nothing. Setting the order
        // to 5 makes the return to 0 visible.
        tc::WriteBatch moved;
        moved.update(trackRef(QStringLiteral("a")), {{QStringLiteral("order"), 5.0}});
        QVERIFY(commit(std::move(moved)));
        // Looked up only now, as the list has been read again since the first drop and its rows
        // may be new items.
        QQuickItem* handle = app().find(QStringLiteral("reorderTrackDragHandle_0"));
        QVERIFY(handle);
        // Below its own row: still the only one.
        const QPoint start = handle->mapToScene(QPointF(handle->width() / 2, 5)).toPoint();
        QTest::mousePress(app().window(), Qt::LeftButton, {}, start);
        for (int i = 1; i <= 10; ++i) {
            // Ends 80 pixels below the start, where there is no second row whose place could be
            // taken.
            const QPoint p = start + QPoint(0, 8 * i);
            QMouseEvent move(QEvent::MouseMove,
                             p,
                             app().window()->mapToGlobal(p),
                             Qt::NoButton,
                             Qt::LeftButton,
                             {});
            QCoreApplication::sendEvent(app().window(), &move);
            QTest::qWait(10);
        }
        QTest::mouseRelease(app().window(), Qt::LeftButton, {}, start + QPoint(0, 80));
        QTRY_COMPARE(order(), show(Value(qint64{0})));
        QTRY_COMPARE(shownNames(app()), QStringList{QStringLiteral("Solo")});
    }

    void aFailedCommitShowsTheStoredOrderAndSaysWhy() {
        auto outcome = openReorder({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        QVERIFY(outcome);
        // "c" stays readable but can no longer be written: the batch fails.
        makeReadOnly(trackRef(QStringLiteral("c")));
        const QStringList ids{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        // Taken after "c" was made read-only and before the drag, to be compared after both
        // refused drops.
        const QMap<QString, Value> before = storedOrders(ids);

        dragRow(app(), 0, 2);
        QTRY_VERIFY(SnackBarController::instance().isShowing());
        QVERIFY2(SnackBarController::instance().text().startsWith(
                     QStringLiteral("The new order could not be saved: ")),
                 qPrintable(SnackBarController::instance().text()));
        // The text must go on after the fixed beginning, so the user also sees the reason for the
        // failure.
        QVERIFY(SnackBarController::instance().text().size() >
                QStringLiteral("The new order could not be saved: ").size());
        QTRY_VERIFY(!reorderingShown(app()));
        QTRY_COMPARE(shownNames(app()),
                     (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
        QQuickItem* list = app().find(QStringLiteral("reorderTrackList"));
        QVERIFY(list);
        // The list was hidden for the write, and a failure has to bring it back just as a success
        // does.
        QCOMPARE(list->parentItem()->opacity(), 1.0);
        // "a" and "b" could have been written on their own, but they keep their orders too: the
        // batch is stored as a whole or not at all.
        QCOMPARE(storedOrders(ids), before);

        // The list takes drops again: the next one is tried (and refused).
        const int shown = SnackBarController::instance().serial();
        dragRow(app(), 0, 2);
        QTRY_COMPARE(SnackBarController::instance().serial(), shown + 1);
        QCOMPARE(storedOrders(ids), before);
    }

    void escapeAndTheCloseButtonCloseButTheBarrierDoesNot_data() {
        QTest::addColumn<QString>("how");
        QTest::addRow("Escape") << QStringLiteral("escape");
        QTest::addRow("Escape after a click in the card") << QStringLiteral("click, escape");
        QTest::addRow("close button") << QStringLiteral("button");
    }
    void escapeAndTheCloseButtonCloseButTheBarrierDoesNot() {
        QFETCH(QString, how);
        auto outcome = openReorder({QStringLiteral("A")});
        QVERIFY(outcome);
        // A click near the window's lower left corner, outside the card. It comes first in each
        // row of the table, so the ways of closing are also tried after a click on the barrier.
        QTest::mouseClick(
            app().window(), Qt::LeftButton, {}, QPoint(10, app().window()->height() - 10));
        QTest::qWait(200);
        QVERIFY(!outcome->settled);
        QQuickItem* node = app().find(QStringLiteral("reorderTracksFocusNode"));
        QVERIFY(node);
        if (how == QLatin1String("button")) {
            app().click(QStringLiteral("reorderTracksCloseButton"));
        } else {
            if (how.startsWith(QLatin1String("click"))) {
                // Something else in the dialog holds the focus; a click on
                // the card's text gives it back to the dialog's node.
                app().find(QStringLiteral("reorderTracksCloseButton"))->forceActiveFocus();
                // Makes sure the focus really has left the node; otherwise the click below would
                // prove nothing.
                QVERIFY(!node->hasActiveFocus());
                app().click(app().find(QStringLiteral("reorderTracksPlaylistName")));
            }
            // Key events go to the item with active focus, so Escape is sent only once the node
            // has it.
            QTRY_VERIFY(node->hasActiveFocus());
            QTest::keyClick(app().window(), Qt::Key_Escape);
        }
        QVERIFY(waitForOutcome(*outcome));
        QVERIFY(!outcome->result.isValid());
        QVERIFY(waitUntilGone(app(), QStringLiteral("reorderTracksWidget")));
    }

    void anUnreadablePlaylistKeepsTheHeaderSpinner() {
        // Not opened through openReorder, which would give up waiting for the playlist's name.
        auto outcome =
            openDialog(app(),
                       kReorderFile,
                       {{QStringLiteral("playlistPath"), QStringLiteral("playlists/missing")}},
                       reorderOptions());
        QVERIFY(outcome);
        // The two parts load independently: the track query ends with no tracks and shows the
        // placeholder, while the header goes on waiting for a playlist that does not exist.
        QVERIFY(app().waitForVisible(QStringLiteral("reorderTracksEmptyListText")));
        QTest::qWait(300);
        QVERIFY(app().find(QStringLiteral("reorderTracksHeaderSpinner")));
        QVERIFY(!app().find(QStringLiteral("reorderTracksPlaylistName")));
        // A dialog stuck on its spinner must still let the user out.
        QTest::keyClick(app().window(), Qt::Key_Escape);
        QVERIFY(waitForOutcome(*outcome));
    }

    void theMainScreenOpensItForTheSelectedPlaylist() {
        ensureDemos();
        seedTrack(QStringLiteral("a"), {{QStringLiteral("track_name"), QStringLiteral("Only")}});
        // The shortcut carries no playlist, so the selection has to be in the app state before the
        // key is pressed.
        LKAppState::instance().setCurrentSelectedPlaylistDocID(kPlaylistId);
        LKAppState::instance().update();
        // Clicks on the main screen first, so that it holds the keyboard when Ctrl+O arrives.
        QTest::mouseClick(app().window(), Qt::LeftButton, {}, QPoint(700, 700));
        QTest::keyClick(app().window(), Qt::Key_O, Qt::ControlModifier);
        QVERIFY(waitOpened(app(), QStringLiteral("reorderTracksWidget")));
        QTRY_COMPARE(text(app(), QStringLiteral("reorderTracksPlaylistName")),
                     QStringLiteral("Demos"));
        QTRY_COMPARE(shownNames(app()), QStringList{QStringLiteral("Only")});
        QTest::keyClick(app().window(), Qt::Key_Escape);
        // The app opened this dialog itself, so there is no DialogOutcome to wait for; the
        // widget's disappearance shows that it closed.
        QVERIFY(waitUntilGone(app(), QStringLiteral("reorderTracksWidget")));
    }
};

// Creates the application object before initTestCase runs. The .moc include has to follow because
// a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TrackDialogsTest)
#include "tst_track_dialogs.moc"
