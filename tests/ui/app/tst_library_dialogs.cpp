// The set and playlist dialogs, the delete alert and the placeholders as a
// user meets them: the real app on a fresh data folder, signed up through the
// screens, each dialog opened through LKDialogs as the main screen opens it,
// typed into and clicked, and what it wrote read back from the store.

#include "app_driver.h"
#include "core/app/lk_app_state.h"
#include "dialog_test_support.h"
#include "qml_warnings.h"
#include "theme/loomkit_theme.h"

#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>

// Drives the creating, renaming, deleting and dismissing of sets and playlists through the running
// screens, then checks stored documents, audit entries and app state. Qt Test calls init() and
// cleanup() around every data row, so each row gets its own signed-up AppDriver. Dialog tests keep
// the outcome that opening returns, act on items found by object name, wait for the outcome to
// settle or check that it has not, and then read the store. Kind carries the collection, name key
// and item prefixes, which lets one test body serve both sets and playlists.
Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using namespace dialog_test;
using tc::DocumentReference;
using tc::LKAppState;
using tc::Value;
using tc::ValueMap;

namespace {

// Scene coordinates make items with different parents comparable. Only the top-left corner is
// mapped; the size is the item's own, so a scaled item would be measured unscaled. A null item
// gives a null rectangle, which QRectF::contains() refuses, so a missing item fails a containment
// check instead of crashing it.
QRectF sceneRect(QQuickItem* item) {
    return item ? QRectF(item->mapToScene(QPointF(0, 0)), item->size()) : QRectF();
}

// The colour of the dimming layer the window shows now: the overlay's child
// that covers it and has a colour (popups themselves have none); invalid
// when there is none.
QColor barrierShown(QQuickWindow* window) {
    for (QQuickItem* top : window->contentItem()->childItems()) {
        // The overlay is recognised by a part of its class name, so the match does not depend on
        // the full name.
        if (!QByteArray(top->metaObject()->className()).contains("Overlay"))
            continue;
        for (QQuickItem* layer : top->childItems()) {
            const QVariant colour = layer->property("color");
            // Each condition rules something out: hidden layers, items without a colour, and
            // coloured items smaller than the window. The first match in child order is returned,
            // so with two modal surfaces open, as for the delete alert, the colour may be that of
            // either layer.
            if (layer->isVisible() && colour.isValid() && layer->width() >= window->width() &&
                layer->height() >= window->height())
                return colour.value<QColor>();
        }
    }
    // An invalid colour differs from any valid one, so a caller that polls for the theme's colour
    // goes on waiting until a layer appears.
    return {};
}

// Text for failure messages: a rectangle at 10,20 that is 300 wide and 40 high gives "(10,20
// 300x40)". Overload resolution keeps it apart from the show() calls below that take store values.
QString show(const QRectF& r) {
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class LibraryDialogsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AppDriver> m_app;
    // Valid only between init() and cleanup(); outside them m_app is null and this would
    // dereference it.
    AppDriver& app() { return *m_app; }

private slots:
    void initTestCase() {
        // The style has to be chosen before any QML that imports Qt Quick Controls is loaded,
        // hence once here and not beside the app's start in init().
        QQuickStyle::setStyle(QStringLiteral("Material"));
        // Installed before the first app exists, so that warnings from loading its screens are
        // recorded too.
        installQmlWarningRecorder();
    }

    void init() {
        // Cleared before the app starts: warnings raised by the start and the sign-up count
        // against the test about to run.
        qmlWarnings.clear();
        m_app = std::make_unique<AppDriver>();
        // A failed check here makes Qt Test leave out the test function for this row, so no test
        // body runs against an app that did not start.
        QVERIFY(app().startAndSettle());
        app().signUpThroughScreens(QStringLiteral("Ann Example"),
                                   QStringLiteral("ann@example.com"),
                                   QStringLiteral("correct horse"));
    }

    void cleanup() {
        // The app goes first, so that warnings raised while its screens are torn down are still in
        // the list when it is checked.
        m_app.reset();
        QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
    }

    // --- Creating ---------------------------------------------------------

    void createStoresTheNameAsTypedOwnedAndAudited_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        // The spaces around the name show that nothing is trimmed between the field and the store.
        QTest::addRow("set, spaces kept")
            << QStringLiteral("set") << QStringLiteral("  Late Night  ");
        QTest::addRow("set, one character") << QStringLiteral("set") << QStringLiteral("x");
        // Three spaces are a name like any other and are stored as they are. Only the empty string
        // is refused, which anEmptyNameSaysWhyUnderTheFieldAndWritesNothing covers.
        QTest::addRow("set, only spaces") << QStringLiteral("set") << QStringLiteral("   ");
        QTest::addRow("playlist, spaces kept")
            << QStringLiteral("playlist") << QStringLiteral(" B-Sides ");
        QTest::addRow("playlist, one character")
            << QStringLiteral("playlist") << QStringLiteral("y");
    }
    void createStoresTheNameAsTypedOwnedAndAudited() {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        const Kind k = kindNamed(kind);
        const bool playlist = k.collection == QLatin1String("playlists");
        // Set beforehand so that the check further down means something: creating a playlist
        // changes the selection but must leave playback marked as started.
        LKAppState::instance().setPlaybackStarted(true);

        auto outcome = openNew(app(), k);
        QVERIFY(outcome);
        QCOMPARE(text(app(), QStringLiteral("dialogTitle")), QStringLiteral("New ") + k.title);
        app().type(k.newPrefix + QStringLiteral("NameField"), name);
        app().click(k.newPrefix + QStringLiteral("CreateButton"));
        // The creation is over only when the outcome settles; before that neither the result nor
        // the stored document can be relied on.
        QVERIFY(waitForOutcome(*outcome));
        QVERIFY(!outcome->rejected);
        // A creation resolves with a map that describes the new document. Its path is kept,
        // because the stored document is later matched by reference and not just by name.
        const QVariantMap record = outcome->result.toMap();
        QCOMPARE(record.value(QStringLiteral("name")).toString(), name);
        const DocumentReference created(record.value(QStringLiteral("path")).toString());
        // The parent of a document reference is its collection, so "playlists/abc" must give
        // "playlists".
        QCOMPARE(created.parent().path(), k.collection);
        // No waiting here: the widget must already be gone when the outcome settles.
        QVERIFY(!app().find(k.newPrefix + QStringLiteral("Widget")));
        if (playlist) {
            QCOMPARE(LKAppState::instance().CurrentSelectedPlaylistDocID(), created.id());
            QVERIFY(LKAppState::instance().PlaybackStarted());
        }

        // Read back with cold caches: the app and its store start again.
        QVERIFY(app().startAndSettle());
        // After the restart the signed-in user has to be back before the store is asked for that
        // user's documents, and the ownership checks compare with the same user. No second sign-up
        // is made.
        QVERIFY(QTest::qWaitFor([] { return auth().currentUserReference().has_value(); }, 5000));
        const auto stored = mine(k.collection);
        QVERIFY(stored);
        // Exactly one document also shows that signing up put none of its own in this collection.
        // The size_t is there because QCOMPARE wants both sides to have the same type.
        QCOMPARE(stored->size(), size_t{1});
        const ValueMap& data = stored->front().data;
        QCOMPARE(stored->front().reference, created);
        QCOMPARE(data.value(k.nameKey).toString(), name);
        for (const char* key : {"owner_ref", "created_by", "updated_by"})
            QCOMPARE(data.value(QLatin1String(key)).toReference(), me());
        // The type is checked apart from the number, as an integer -10 could otherwise pass for
        // the double. The value is the one given when the user has no other document in the
        // collection.
        QVERIFY(data.value(QStringLiteral("order")).is(Value::Type::Double));
        QCOMPARE(data.value(QStringLiteral("order")).toDouble(), -10.0);
        QCOMPARE(data.value(QStringLiteral("is_deleted")).toBool(), false);
        QVERIFY(data.value(QStringLiteral("created_at")).is(Value::Type::Timestamp));
        QVERIFY(data.value(QStringLiteral("updated_at")).is(Value::Type::Timestamp));
        // A live document lacks the deletion fields altogether; a null stored under either key
        // would fail here. Deleting is what adds them, as deleteMarksOnlyTheDocumentDeleted
        // checks.
        QVERIFY(!data.contains(QStringLiteral("deleted_at")));
        QVERIFY(!data.contains(QStringLiteral("deleted_by")));
        // The creator is the one collaborator: a list holding a single map with the user's
        // reference. Nested values are compared as text, so a mismatch prints both sides in full.
        const Value collaborators(
            tc::ValueList{Value(ValueMap{{QStringLiteral("user_ref"), me()}})});
        QCOMPARE(show(data.value(QStringLiteral("collaborators"))), show(collaborators));
        QCOMPARE(show(data.value(QStringLiteral("read_allowed"))), show(onlyMe()));
        QCOMPARE(show(data.value(QStringLiteral("write_allowed"))), show(onlyMe()));
        // Only a playlist belongs to a set. For a set the key must be absent, not merely empty.
        if (playlist)
            QCOMPARE(data.value(QStringLiteral("set_ref")).toReference(), DocumentReference(crate));
        else
            QVERIFY(!data.contains(QStringLiteral("set_ref")));

        const auto entries = auditEntries();
        QVERIFY(entries);
        // The "Create" button leaves one audit entry for one document. The Enter key leaves none,
        // see enterCreatesWithoutAuditEntry.
        QCOMPARE(entries->size(), size_t{1});
        const ValueMap& entry = entries->front().toMap();
        QCOMPARE(entry.value(QStringLiteral("collection_name")).toString(), k.collection);
        QCOMPARE(entry.value(QStringLiteral("field_name")).toString(), k.nameKey);
        QCOMPARE(entry.value(QStringLiteral("field_type")).toString(), QStringLiteral("lk_string"));
        QCOMPARE(show(entry.value(QStringLiteral("field_value_after"))), show(nameValue(name)));
        // A creation has no earlier value, so the key is missing, whereas a rename's entry carries
        // both the old and the new name.
        QVERIFY(!entry.contains(QStringLiteral("field_value_before")));
    }

    void enterCreatesWithoutAuditEntry_data() {
        QTest::addColumn<QString>("kind");
        QTest::addRow("set") << QStringLiteral("set");
        QTest::addRow("playlist") << QStringLiteral("playlist");
    }
    // Enter takes a different path from the button: the document is stored and the dialog resolves
    // with it in the same way, but no audit entry is written. Tests that count entries depend on
    // this difference.
    void enterCreatesWithoutAuditEntry() {
        QFETCH(QString, kind);
        const Kind k = kindNamed(kind);
        auto outcome = openNew(app(), k);
        QVERIFY(outcome);
        app().type(k.newPrefix + QStringLiteral("NameField"), QStringLiteral("Demos"));
        app().pressEnterIn(k.newPrefix + QStringLiteral("NameField"));
        QVERIFY(waitForOutcome(*outcome));
        const QString id = outcome->result.toMap().value(QStringLiteral("id")).toString();
        // A missing key would read as an empty string, so this also proves that the dialog
        // resolved with a document and was not merely closed.
        QVERIFY(!id.isEmpty());

        const auto stored = mine(k.collection);
        QVERIFY(stored);
        QCOMPARE(stored->size(), size_t{1});
        QCOMPARE(stored->front().data.value(k.nameKey).toString(), QStringLiteral("Demos"));
        QCOMPARE(auditCount(), 0);
        if (k.collection == QLatin1String("playlists"))
            QCOMPARE(LKAppState::instance().CurrentSelectedPlaylistDocID(), id);
    }

    // Enter and "Create" share one guard: however they are combined while a
    // creation runs, or after it, one document is written.
    void oneCreationPerDialog_data() {
        QTest::addColumn<QString>("kind");
        // True stands for Enter in the field and false for a click on "Create", for the first and
        // the second action in turn.
        QTest::addColumn<bool>("firstEnter");
        QTest::addColumn<bool>("secondEnter");
        QTest::addRow("set: Enter, Enter") << QStringLiteral("set") << true << true;
        QTest::addRow("set: Enter, Create") << QStringLiteral("set") << true << false;
        QTest::addRow("set: Create, Enter") << QStringLiteral("set") << false << true;
        QTest::addRow("set: Create, Create") << QStringLiteral("set") << false << false;
        QTest::addRow("playlist: Enter, Enter") << QStringLiteral("playlist") << true << true;
    }
    void oneCreationPerDialog() {
        QFETCH(QString, kind);
        QFETCH(bool, firstEnter);
        QFETCH(bool, secondEnter);
        const Kind k = kindNamed(kind);
        auto outcome = openNew(app(), k);
        QVERIFY(outcome);
        app().type(k.newPrefix + QStringLiteral("NameField"), QStringLiteral("Twice"));
        // The two actions follow each other without a wait for the outcome, so the second can
        // arrive while the first creation is still running.
        pressOrEnter(app(), k.newPrefix, QStringLiteral("CreateButton"), firstEnter);
        pressOrEnter(app(), k.newPrefix, QStringLiteral("CreateButton"), secondEnter);
        QVERIFY(waitForOutcome(*outcome));
        // The outcome settles with the first creation and says nothing about a second one, so only
        // time can bring a late write to light.
        QTest::qWait(200); // a second creation would have been written by now
        const auto stored = mine(k.collection);
        QVERIFY(stored);
        QCOMPARE(stored->size(), size_t{1});
        // The first action decides. Enter then "Create" must leave no entry, and "Create" then
        // Enter exactly one, so the second action may not add an audit entry even when it writes
        // no document.
        const int audited = firstEnter ? 0 : 1;
        QCOMPARE(auditCount(), audited);
    }

    // Every name dialog refuses an empty name and says why under the field;
    // nothing is written until a name is typed.
    void anEmptyNameSaysWhyUnderTheFieldAndWritesNothing_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<bool>("enter");
        // Five dialogs, each tried with the button and with Enter, make ten rows. The text is more
        // than a label: the test splits it at the space to choose the dialog and the kind.
        for (const char* dialog :
             {"new set", "new playlist", "edit set", "edit playlist", "edit track"}) {
            QTest::addRow("%s, button", dialog) << QString::fromLatin1(dialog) << false;
            QTest::addRow("%s, Enter", dialog) << QString::fromLatin1(dialog) << true;
        }
    }
    void anEmptyNameSaysWhyUnderTheFieldAndWritesNothing() {
        QFETCH(QString, dialog);
        QFETCH(bool, enter);
        std::unique_ptr<DialogOutcome> outcome;
        // Empty for the "new" dialogs. The checks below branch on it: an edited document is
        // watched through its update time, a new one through the number of documents in its
        // collection.
        std::optional<DocumentReference> edited;
        QString prefix;
        QString button = QStringLiteral("SaveButton");
        QString created; // the collection a new dialog would write into
        if (dialog == QLatin1String("edit track")) {
            // The rules make a track only in a playlist its maker may write.
            seedNamed(kindNamed(QStringLiteral("playlist")), QStringLiteral("mix"),
                      QStringLiteral("Mix"));
            edited = seed(QStringLiteral("tracks"),
                          QStringLiteral("take"),
                          {{QStringLiteral("track_name"), QStringLiteral("Take")},
                           {QStringLiteral("playlist_ref"),
                            DocumentReference(QStringLiteral("playlists/mix"))}});
            prefix = QStringLiteral("editTrack");
            // A track has no Kind, so its dialog is opened by its QML file and the track's path,
            // and the test waits for the opening itself.
            outcome = openDialog(app(),
                                 QStringLiteral("tracks/EditTrackWidget.qml"),
                                 {{QStringLiteral("trackPath"), edited->path()}});
            QVERIFY(outcome && waitOpened(app(), QStringLiteral("editTrackWidget")));
            // The stored name must have reached the field before the test empties it; otherwise a
            // late load could fill the field again.
            QTRY_COMPARE(text(app(), QStringLiteral("editTrackNameField")), QStringLiteral("Take"));
        } else {
            // Everything after the first space names the kind: "edit playlist" gives "playlist".
            const Kind k = kindNamed(dialog.section(QLatin1Char(' '), 1));
            if (dialog.startsWith(QLatin1String("new"))) {
                prefix = k.newPrefix;
                button = QStringLiteral("CreateButton");
                created = k.collection;
                outcome = openNew(app(), k);
            } else {
                prefix = k.editPrefix;
                // Seeded before the dialog opens, since the dialog is given this document's
                // reference to edit.
                edited = seedNamed(k, QStringLiteral("doc"), QStringLiteral("Original"));
                outcome = openEdit(app(), k, *edited, QStringLiteral("Original"));
            }
            QVERIFY(outcome);
        }
        // Taken after the seeding and before any action, so that a later difference can come only
        // from the dialog.
        const auto before = edited ? read(*edited) : std::nullopt;
        const QString field = prefix + QStringLiteral("NameField");
        const QString error = field + QStringLiteral("Error");
        // A new dialog opens with an empty field, yet the message must not be there until the user
        // has done something.
        QVERIFY(!app().find(error));
        // Edit dialogs open with the stored name and have to be emptied first, while the new ones
        // are empty already.
        if (edited)
            replaceText(app(), field, QString());
        pressOrEnter(app(), prefix, button, enter);

        QVERIFY(app().waitForVisible(error));
        QCOMPARE(text(app(), error), QStringLiteral("Enter a name."));
        // Under the field's box, inside the dialog's card.
        const QRectF box = sceneRect(app().find(field + QStringLiteral("Box")));
        const QRectF message = sceneRect(app().find(error));
        const QRectF card = sceneRect(app().find(prefix + QStringLiteral("Widget")));
        // The scene's y axis points down, so "below" means a larger y: with the box ending at 120,
        // a message starting at 124 passes and one starting at 118 does not.
        QVERIFY2(message.top() >= box.bottom(), qPrintable(show(message) + show(box)));
        QVERIFY2(card.contains(message), qPrintable(show(message) + show(card)));
        // Gives a write that should not happen the time to show up; checked at once, the next
        // lines would pass too easily.
        QTest::qWait(200);
        QVERIFY(!outcome->settled);
        // An unchanged update time proves more than an unchanged name, because it would also
        // reveal a write of the same values.
        if (edited)
            QCOMPARE(read(*edited)->updateTime, before->updateTime);
        else
            QCOMPARE(countMine(created), 0);
        QCOMPARE(auditCount(), 0);

        // A name takes the message away; the dialog still saves.
        app().type(field, QStringLiteral("z"));
        // The message must go as soon as there is a name, before any new attempt to save.
        QVERIFY(waitUntilGone(app(), error));
        // The button is used in both rows, so the Enter rows also show that a refused Enter does
        // not leave it blocked.
        app().click(prefix + button);
        QVERIFY(waitForOutcome(*outcome));
        // For an edit any new update time counts as saved and is polled for; a new dialog must
        // have left exactly one document.
        if (edited)
            QTRY_VERIFY(read(*edited)->updateTime != before->updateTime);
        else
            QCOMPARE(countMine(created), 1);
    }

    // --- Barriers -------------------------------------------------------------

    // Every modal surface the main screen opens dims the window alike: the
    // theme's barrier, following the theme while it is open.
    void everyModalSurfaceDimsWithTheThemesBarrier_data() {
        QTest::addColumn<QString>("surface");
        for (const char* surface : {"new set",
                                    "new playlist",
                                    "edit set",
                                    "edit playlist",
                                    "edit track",
                                    "delete alert",
                                    "reorder",
                                    "upload",
                                    "settings drawer",
                                    "key list"})
            QTest::addRow("%s", surface) << QString::fromLatin1(surface);
    }
    void everyModalSurfaceDimsWithTheThemesBarrier() {
        QFETCH(QString, surface);
        // The theme is a singleton that outlives the app of each row. The mode is therefore set
        // explicitly at the start and handed back at the end.
        auto& theme = tc::ui::LoomkitTheme::instance();
        theme.setThemeMode(tc::ui::LoomkitTheme::ThemeMode::Light);
        const Kind set = kindNamed(QStringLiteral("set"));
        const Kind playlist = kindNamed(QStringLiteral("playlist"));
        // All rows get the same library, whether they use it or not: a set, a playlist and a track
        // in it, which gives the edit dialogs documents to load.
        seedNamed(set, QStringLiteral("crate"), QStringLiteral("Crate"));
        seedNamed(playlist, QStringLiteral("mix"), QStringLiteral("Mix"));
        const DocumentReference track = seed(
            QStringLiteral("tracks"),
            QStringLiteral("take"),
            {{QStringLiteral("track_name"), QStringLiteral("Take")},
             {QStringLiteral("playlist_ref"), DocumentReference(QStringLiteral("playlists/mix"))}});
        // The reorder and upload calls below pass no playlist; this selection in the app state is
        // the only thing here that names one.
        LKAppState::instance().setCurrentSelectedPlaylistDocID(QStringLiteral("mix"));
        LKAppState::instance().update();
        QQuickItem* screen = app().find(QStringLiteral("tunecrateWidget"));
        QVERIFY(screen);
        // Calls a function of the main screen's QML by name. Untyped QML parameters are QVariants,
        // hence the Q_ARG type. An invalid argument means "none", so an invalid value cannot
        // itself be passed on. The result of the call is not looked at: a wrong name shows up as a
        // time-out when the test waits for what should have opened.
        const auto call = [&](const char* function, const QVariant& argument = {}) {
            if (argument.isValid())
                QMetaObject::invokeMethod(screen, function, Q_ARG(QVariant, argument));
            else
                QMetaObject::invokeMethod(screen, function);
        };

        QString shown; // what has opened
        if (surface == QLatin1String("new set")) {
            call("openNewSetDialog");
            shown = QStringLiteral("newSetWidget");
        } else if (surface == QLatin1String("new playlist")) {
            call("openNewPlaylistDialog", crate);
            shown = QStringLiteral("newPlaylistWidget");
        } else if (surface == QLatin1String("edit set") ||
                   surface == QLatin1String("delete alert")) {
            call("openEditSetDialog", crate);
            shown = QStringLiteral("editSetWidget");
        } else if (surface == QLatin1String("edit playlist")) {
            call("openEditPlaylistDialog", QStringLiteral("playlists/mix"));
            shown = QStringLiteral("editPlaylistWidget");
        } else if (surface == QLatin1String("edit track")) {
            call("openEditTrackDialog", track.path());
            shown = QStringLiteral("editTrackWidget");
        } else if (surface == QLatin1String("reorder")) {
            call("openReorderDialog");
            shown = QStringLiteral("reorderTracksWidget");
        } else if (surface == QLatin1String("upload")) {
            call("openUploadDialog");
            shown = QStringLiteral("uploadTracksWidget");
        } else if (surface == QLatin1String("settings drawer")) {
            app().openDrawer();
            shown = QStringLiteral("logOutAction");
        } else {
            // The last branch takes whatever no other branch matched, here "key list". A new row
            // therefore needs a branch of its own or it would test the shortcuts instead. The
            // screen gets the focus first, because key events go to the item that has it.
            screen->forceActiveFocus();
            QTest::keyClick(app().window(), Qt::Key_Question, Qt::ShiftModifier);
            shown = QStringLiteral("shortcutsTitle");
        }
        QVERIFY(app().waitForVisible(shown));
        // The alert is reached in two steps, from the edit dialog opened above. That dialog must
        // have finished opening and its Delete button must be visible before the click can land on
        // it.
        if (surface == QLatin1String("delete alert")) {
            QVERIFY(waitOpened(app(), shown));
            app().waitForVisible(QStringLiteral("editSetDeleteButton"));
            app().click(QStringLiteral("editSetDeleteButton"));
            QVERIFY(waitOpened(app(), QStringLiteral("deleteAlertWidget")));
        }
        // The surface stays open across both passes. The Light pass checks the colour it opened
        // with, and the Dark pass that an open barrier follows the theme.
        for (const auto mode :
             {tc::ui::LoomkitTheme::ThemeMode::Light, tc::ui::LoomkitTheme::ThemeMode::Dark}) {
            theme.setThemeMode(mode);
            // Read after the mode is set, since the theme's answer depends on the mode.
            const QColor expected = theme.barrierColorDefault();
            QColor got;
            // Polled, because the layer may still be on its way to its final colour. The colour
            // lives outside the lambda so that a failure can report the last one seen.
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             got = barrierShown(app().window());
                             return got == expected;
                         },
                         3000),
                     qPrintable(
                         QStringLiteral("%1 theme: %2, not %3")
                             .arg(theme.isDark() ? QStringLiteral("dark") : QStringLiteral("light"),
                                  got.name(QColor::HexArgb),
                                  expected.name(QColor::HexArgb))));
        }
        // Later tests share this theme, so the forced mode must not stay behind.
        theme.setThemeMode(tc::ui::LoomkitTheme::ThemeMode::System);
    }

    // --- Closing without a result -----------------------------------------

    void cancelBarrierAndEscapeCloseWithoutResultOrWrite_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("edit");
        // "cancel" and "escape" are matched by name below; any other text means a press on the
        // barrier.
        QTest::addColumn<QString>("how");
        QTest::addRow("new set, Cancel")
            << QStringLiteral("set") << false << QStringLiteral("cancel");
        QTest::addRow("new set, barrier")
            << QStringLiteral("set") << false << QStringLiteral("barrier");
        QTest::addRow("new set, Escape")
            << QStringLiteral("set") << false << QStringLiteral("escape");
        QTest::addRow("new playlist, Cancel")
            << QStringLiteral("playlist") << false << QStringLiteral("cancel");
        QTest::addRow("edit set, Cancel")
            << QStringLiteral("set") << true << QStringLiteral("cancel");
        QTest::addRow("edit playlist, Cancel")
            << QStringLiteral("playlist") << true << QStringLiteral("cancel");
        QTest::addRow("edit playlist, barrier")
            << QStringLiteral("playlist") << true << QStringLiteral("barrier");
    }
    void cancelBarrierAndEscapeCloseWithoutResultOrWrite() {
        QFETCH(QString, kind);
        QFETCH(bool, edit);
        QFETCH(QString, how);
        const Kind k = kindNamed(kind);
        // Serves both groups of rows. For an edit it is the document being edited; for a new
        // dialog it is a bystander, and the collection must still hold this one document
        // afterwards.
        const DocumentReference existing =
            seedNamed(k, QStringLiteral("kept"), QStringLiteral("Kept"));
        const auto before = read(existing);
        QVERIFY(before);
        const QString prefix = edit ? k.editPrefix : k.newPrefix;
        auto outcome =
            edit ? openEdit(app(), k, existing, QStringLiteral("Kept")) : openNew(app(), k);
        QVERIFY(outcome);
        // There has to be something to lose: closing an untouched dialog would not show that typed
        // text is dropped.
        replaceText(app(), prefix + QStringLiteral("NameField"), QStringLiteral("Typed"));
        // The barrier press lands 20 pixels from the left and bottom edges, at (20, 580) in a
        // window 600 high, away from the dialog's card.
        if (how == QLatin1String("cancel"))
            app().click(prefix + QStringLiteral("CancelButton"));
        else if (how == QLatin1String("escape"))
            QTest::keyClick(app().window(), Qt::Key_Escape);
        else
            QTest::mouseClick(
                app().window(), Qt::LeftButton, {}, QPoint(20, app().window()->height() - 20));
        QVERIFY(waitForOutcome(*outcome));
        // Dismissal is not an error, so the outcome settles without being rejected and carries no
        // value. A successful rename also ends with no value, so only the checks on the store
        // below tell the two apart.
        QVERIFY(!outcome->rejected);
        QVERIFY(!outcome->result.isValid());
        // Waited for, since the widget may still be there for a moment after the outcome has
        // settled.
        QVERIFY(waitUntilGone(app(), prefix + QStringLiteral("Widget")));

        const auto stored = mine(k.collection);
        QVERIFY(stored);
        QCOMPARE(stored->size(), size_t{1});
        QCOMPARE(stored->front().updateTime, before->updateTime);
        QCOMPARE(auditCount(), 0);
    }

    void aPressInsideTheDialogTakesTheFocusFromTheField() {
        auto outcome = openNew(app(), kindNamed(QStringLiteral("set")));
        QVERIFY(outcome);
        QQuickItem* field = app().find(QStringLiteral("newSetNameField"));
        QVERIFY(field);
        // The field must have had the focus first, or the later check for its loss would prove
        // nothing.
        QTRY_VERIFY(field->hasActiveFocus());
        app().click(QStringLiteral("dialogTitle"));
        QTRY_VERIFY(!field->hasActiveFocus());
        // A press inside the card only moves the focus; unlike one on the barrier, it must not
        // close the dialog.
        QVERIFY(app().find(QStringLiteral("newSetWidget")));
    }

    // --- Renaming -----------------------------------------------------------

    void renameUpdatesTheNameAndAuditsSaves_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("enter");
        QTest::addColumn<QString>("newName");
        QTest::addRow("set, Save") << QStringLiteral("set") << false << QStringLiteral("Renamed ");
        // Saving without a change is still a save: the update time moves on and an audit entry is
        // written whose before and after are both "Original".
        QTest::addRow("set, Save unchanged")
            << QStringLiteral("set") << false << QStringLiteral("Original");
        QTest::addRow("set, Save one character")
            << QStringLiteral("set") << false << QStringLiteral("Q");
        QTest::addRow("set, Enter") << QStringLiteral("set") << true << QStringLiteral("Renamed");
        QTest::addRow("playlist, Save")
            << QStringLiteral("playlist") << false << QStringLiteral("Renamed");
        QTest::addRow("playlist, Save unchanged")
            << QStringLiteral("playlist") << false << QStringLiteral("Original");
        QTest::addRow("playlist, Enter")
            << QStringLiteral("playlist") << true << QStringLiteral("Renamed");
    }
    // Both ways of saving store the name and the user who changed it, but only the Save button
    // leaves an audit entry.
    void renameUpdatesTheNameAndAuditsSaves() {
        QFETCH(QString, kind);
        QFETCH(bool, enter);
        QFETCH(QString, newName);
        const Kind k = kindNamed(kind);
        const DocumentReference reference =
            seedNamed(k, QStringLiteral("doc"), QStringLiteral("Original"));
        const auto before = read(reference);
        QVERIFY(before);
        auto outcome = openEdit(app(), k, reference, QStringLiteral("Original"));
        QVERIFY(outcome);
        QCOMPARE(text(app(), QStringLiteral("dialogTitle")), QStringLiteral("Edit ") + k.title);
        const QString field = k.editPrefix + QStringLiteral("NameField");
        // In the unchanged rows the field is not touched at all, so the dialog saves exactly what
        // it loaded.
        if (newName != QLatin1String("Original"))
            replaceText(app(), field, newName);
        pressOrEnter(app(), k.editPrefix, QStringLiteral("SaveButton"), enter);
        QVERIFY(waitForOutcome(*outcome));
        QVERIFY(!outcome->result.isValid());

        const auto after = read(reference);
        QVERIFY(after);
        QCOMPARE(after->data.value(k.nameKey).toString(), newName);
        QCOMPARE(after->data.value(QStringLiteral("updated_by")).toReference(), me());
        // Strictly later than the seeded time, so the unchanged rows too must have written the
        // document.
        QVERIFY(after->data.value(QStringLiteral("updated_at")).toTimestamp() >
                before->data.value(QStringLiteral("updated_at")).toTimestamp());
        QCOMPARE(after->data.value(QStringLiteral("is_deleted")).toBool(), false);

        const auto entries = auditEntries();
        QVERIFY(entries);
        QCOMPARE(entries->size(), size_t{enter ? 0u : 1u});
        // With Enter the list is empty, and calling front() on it would be undefined.
        if (enter)
            return;
        const ValueMap& entry = entries->front().toMap();
        QCOMPARE(entry.value(QStringLiteral("collection_name")).toString(), k.collection);
        QCOMPARE(entry.value(QStringLiteral("field_name")).toString(), k.nameKey);
        QCOMPARE(show(entry.value(QStringLiteral("field_value_before"))),
                 show(nameValue(QStringLiteral("Original"))));
        QCOMPARE(show(entry.value(QStringLiteral("field_value_after"))), show(nameValue(newName)));
    }

    // Differs from the table test above in two ways: the message must appear on emptying the
    // field, before any attempt to save, and the button and Enter are then both tried on the same
    // open dialog.
    void emptyRenameWritesNothing() {
        const Kind k = kindNamed(QStringLiteral("set"));
        const DocumentReference reference =
            seedNamed(k, QStringLiteral("doc"), QStringLiteral("Original"));
        const auto before = read(reference);
        auto outcome = openEdit(app(), k, reference, QStringLiteral("Original"));
        QVERIFY(outcome);
        replaceText(app(), QStringLiteral("editSetNameField"), QString());
        QVERIFY(app().waitForVisible(QStringLiteral("editSetNameFieldError")));
        app().click(QStringLiteral("editSetSaveButton"));
        app().pressEnterIn(QStringLiteral("editSetNameField"));
        // Time for a wrongly started save to finish, before the checks that nothing was written.
        QTest::qWait(200);
        QVERIFY(!outcome->settled);
        QCOMPARE(read(reference)->updateTime, before->updateTime);
        QCOMPARE(auditCount(), 0);
    }

    // A set's save writes the audit entry first, a playlist's last: when the
    // rename is refused, the set's entry exists and the playlist's does not.
    // Either way the name stays, the dialog stays open and Save is idle again.
    void aRefusedRenameStopsTheSaveWhereItFailed_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("entries");
        QTest::addRow("set: audit, then the refused update") << QStringLiteral("set") << 1;
        QTest::addRow("playlist: the refused update, no audit") << QStringLiteral("playlist") << 0;
    }
    void aRefusedRenameStopsTheSaveWhereItFailed() {
        QFETCH(QString, kind);
        QFETCH(int, entries);
        const Kind k = kindNamed(kind);
        const DocumentReference reference =
            seedNamed(k, QStringLiteral("doc"), QStringLiteral("Original"));
        // The name is seeded first and the document locked afterwards, so that only the dialog's
        // own update meets the refusal.
        makeReadOnly(reference);
        auto outcome = openEdit(app(), k, reference, QStringLiteral("Original"));
        QVERIFY(outcome);
        replaceText(app(), k.editPrefix + QStringLiteral("NameField"), QStringLiteral("Renamed"));
        const QString save = k.editPrefix + QStringLiteral("SaveButton");
        app().click(save);
        // The outcome cannot be waited for, as the dialog is to stay open; the end of the attempt
        // shows in the button no longer being busy.
        QTRY_VERIFY(!busy(app(), save));
        QTest::qWait(100);

        QVERIFY(!outcome->settled);
        // The field keeps the typed name while the store keeps the old one, so the user can try
        // again without retyping.
        QCOMPARE(text(app(), k.editPrefix + QStringLiteral("NameField")),
                 QStringLiteral("Renamed"));
        QCOMPARE(read(reference)->data.value(k.nameKey).toString(), QStringLiteral("Original"));
        QCOMPARE(auditCount(), entries);
    }

    // --- Deleting -----------------------------------------------------------

    void deleteMarksOnlyTheDocumentDeleted_data() {
        QTest::addColumn<QString>("kind");
        QTest::addRow("set") << QStringLiteral("set");
        QTest::addRow("playlist") << QStringLiteral("playlist");
    }
    // Deleting only marks: the document stays readable, keeps its name and gains the deletion
    // fields. Both a set and a playlist are seeded in every row, so that the one not deleted can
    // be watched.
    void deleteMarksOnlyTheDocumentDeleted() {
        QFETCH(QString, kind);
        const Kind k = kindNamed(kind);
        const DocumentReference set = seed(QStringLiteral("sets"),
                                           QStringLiteral("crate"),
                                           {{QStringLiteral("set_name"), QStringLiteral("Crate")}});
        const DocumentReference playlist = seedNamed(
            kindNamed(QStringLiteral("playlist")), QStringLiteral("mix"), QStringLiteral("Mix"));
        LKAppState::instance().setCurrentSelectedPlaylistDocID(playlist.id());
        const DocumentReference edited = k.collection == QLatin1String("sets") ? set : playlist;
        // In the set row the playlist is the bystander, and in the playlist row the set is.
        const DocumentReference other = edited == set ? playlist : set;
        const auto otherBefore = read(other);
        const QString name = edited == set ? QStringLiteral("Crate") : QStringLiteral("Mix");

        auto outcome = openEdit(app(), k, edited, name);
        QVERIFY(outcome);
        // Delete in the edit dialog only opens the alert. The edit dialog's outcome settles after
        // the alert's own Delete, and then both surfaces must go.
        app().click(k.editPrefix + QStringLiteral("DeleteButton"));
        QVERIFY(waitOpened(app(), QStringLiteral("deleteAlertWidget")));
        app().click(QStringLiteral("deleteAlertDeleteButton"));
        QVERIFY(waitForOutcome(*outcome));
        QVERIFY(waitUntilGone(app(), QStringLiteral("deleteAlertWidget")));
        QVERIFY(waitUntilGone(app(), k.editPrefix + QStringLiteral("Widget")));

        const auto after = read(edited);
        QVERIFY(after);
        QCOMPARE(after->data.value(QStringLiteral("is_deleted")).toBool(), true);
        QCOMPARE(after->data.value(QStringLiteral("deleted_by")).toReference(), me());
        QVERIFY(after->data.value(QStringLiteral("deleted_at")).is(Value::Type::Timestamp));
        QCOMPARE(after->data.value(k.nameKey).toString(), name);
        // The set's playlist, or the playlist's set, is untouched.
        QCOMPARE(read(other)->updateTime, otherBefore->updateTime);
        QCOMPARE(read(other)->data.value(QStringLiteral("is_deleted")).toBool(), false);
        // The selection stays as it was, even in the row that deletes the selected playlist
        // itself.
        QCOMPARE(LKAppState::instance().CurrentSelectedPlaylistDocID(), playlist.id());
        QCOMPARE(auditCount(), 0);
    }

    void cancellingTheAlertKeepsTheEditDialogAndItsText() {
        const Kind k = kindNamed(QStringLiteral("set"));
        const DocumentReference reference =
            seedNamed(k, QStringLiteral("doc"), QStringLiteral("Original"));
        const auto before = read(reference);
        auto outcome = openEdit(app(), k, reference, QStringLiteral("Original"));
        QVERIFY(outcome);
        replaceText(app(), QStringLiteral("editSetNameField"), QStringLiteral("Typed"));
        app().click(QStringLiteral("editSetDeleteButton"));
        QVERIFY(waitOpened(app(), QStringLiteral("deleteAlertWidget")));

        // The alert is not dismissible: a press on its barrier leaves it.
        QTest::mouseClick(
            app().window(), Qt::LeftButton, {}, QPoint(20, app().window()->height() - 20));
        // Nothing is expected to happen, so there is no event to wait for; a fixed pause gives a
        // closing alert the time to disappear.
        QTest::qWait(300);
        QVERIFY(app().find(QStringLiteral("deleteAlertWidget")));

        app().click(QStringLiteral("deleteAlertCancelButton"));
        QVERIFY(waitUntilGone(app(), QStringLiteral("deleteAlertWidget")));
        // Cancelling the alert ends only the alert. The edit dialog goes on, with its outcome
        // still open.
        QVERIFY(!outcome->settled);
        QCOMPARE(text(app(), QStringLiteral("editSetNameField")), QStringLiteral("Typed"));
        QCOMPARE(read(reference)->updateTime, before->updateTime);

        // The dialog must still work after the detour through the alert, and it saves the text
        // typed before it.
        app().click(QStringLiteral("editSetSaveButton"));
        QVERIFY(waitForOutcome(*outcome));
        QCOMPARE(read(reference)->data.value(QStringLiteral("set_name")).toString(),
                 QStringLiteral("Typed"));
    }

    void aRefusedDeleteLeavesTheDocumentAndTheEditDialog() {
        const Kind k = kindNamed(QStringLiteral("playlist"));
        const DocumentReference reference =
            seedNamed(k, QStringLiteral("doc"), QStringLiteral("Original"));
        makeReadOnly(reference);
        // Read after makeReadOnly, so that whatever that call does to the document is already part
        // of the baseline.
        const auto before = read(reference);
        auto outcome = openEdit(app(), k, reference, QStringLiteral("Original"));
        QVERIFY(outcome);
        app().click(QStringLiteral("editPlaylistDeleteButton"));
        QVERIFY(waitOpened(app(), QStringLiteral("deleteAlertWidget")));
        app().click(QStringLiteral("deleteAlertDeleteButton"));
        // The alert closes even though the delete is refused. The refusal shows in the edit
        // dialog, which stays open with its outcome unsettled and its Delete button idle again.
        QVERIFY(waitUntilGone(app(), QStringLiteral("deleteAlertWidget")));
        QTRY_VERIFY(!busy(app(), QStringLiteral("editPlaylistDeleteButton")));
        QVERIFY(!outcome->settled);
        QVERIFY(app().find(QStringLiteral("editPlaylistWidget")));
        QCOMPARE(read(reference)->updateTime, before->updateTime);
    }

    void anUnreadableDocumentKeepsTheSpinner() {
        // No document is seeded at this path, and the general openDialog is used because there is
        // no name for the dialog to show.
        auto outcome = openDialog(app(),
                                  QStringLiteral("library/EditSetWidget.qml"),
                                  {{QStringLiteral("setPath"), QStringLiteral("sets/missing")}});
        QVERIFY(outcome);
        QVERIFY(app().waitForVisible(QStringLiteral("editSetSpinner")));
        // Seeing the spinner once is not enough, since every load might begin with it; it must
        // still be there after a pause, with no name field in its place.
        QTest::qWait(300);
        QVERIFY(app().find(QStringLiteral("editSetSpinner")));
        QVERIFY(!app().find(QStringLiteral("editSetNameField")));
    }

    // --- Placeholders -------------------------------------------------------

    void placeholdersShowTheirTextOrNothing() {
        // The components are created in the running app's engine, so they see the same types and
        // import paths as the app's own screens.
        QQmlEngine& qml = engine(app());
        QQuickItem* root = app().window()->contentItem();
        QQmlComponent unselected(
            &qml, QUrl(QStringLiteral("qrc:/Tunecrate/qml/library/PlaylistUnselectedWidget.qml")));
        QQmlComponent empty(
            &qml,
            QUrl(QStringLiteral(
                "qrc:/Tunecrate/qml/library/EmptyPlaceholderWithoutAnythingWidget.qml")));
        // The test owns both items. Giving them a visual parent below does not transfer ownership,
        // so they are destroyed when the test returns, before cleanup() takes the app and its
        // engine down.
        std::unique_ptr<QQuickItem> placeholder(qobject_cast<QQuickItem*>(unselected.create()));
        std::unique_ptr<QQuickItem> nothing(qobject_cast<QQuickItem*>(empty.create()));
        // A component that failed to load creates nothing, and its error text then becomes the
        // failure message.
        QVERIFY2(placeholder && nothing,
                 qPrintable(unselected.errorString() + empty.errorString()));
        placeholder->setParentItem(root);
        // A fixed size makes the layout checks below independent of the window's size.
        placeholder->setSize(QSizeF(800, 600));
        nothing->setParentItem(root);

        // The main screen shows a placeholder of its own: look inside this one.
        auto* label = placeholder->findChild<QQuickItem*>(QStringLiteral("playlistUnselectedText"));
        QVERIFY(label);
        QCOMPARE(label->property("text").toString(),
                 QStringLiteral("Select a Playlist from the sidebar."));
        auto* box = placeholder->findChild<QQuickItem*>(QStringLiteral("playlistUnselectedBox"));
        QVERIFY(box);
        // The width is fixed at 300 although 800 is available.
        QCOMPARE(box->width(), 300.0);
        // Vertically centred in the 600 set above: a box 40 high would have to start at 280, as
        // 280 + 20 = 300.
        QCOMPARE(box->y() + box->height() / 2, 300.0);
        // The empty placeholder must take up no room of its own and contain no items.
        QCOMPARE(nothing->size(), QSizeF(0, 0));
        QCOMPARE(nothing->childItems().size(), 0);
    }
};

// Supplies main() with a Qt application object and runs the private slots. The class is declared
// in this source file, so its generated meta-object code has to be included after it.
QTEST_MAIN(LibraryDialogsTest)
#include "tst_library_dialogs.moc"
