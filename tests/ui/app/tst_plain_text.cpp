// Whatever someone typed reads as typed, on every screen and dialog that
// shows it. The real app, signed up, holds a set, two playlists, a track, a
// marker's note and the user's own name and e-mail under one hostile name
// (markup, an image or a link at a local server that counts requests,
// markdown, an entity, right to left text, 500 characters), and files of that
// name are picked for upload. Each view must show the name exactly, as plain
// text; nothing may be fetched, and nothing opened except, in the search
// popup, an allowed link on a click of the link itself. At every stop a walk
// of the live item tree fails for any text item left in a format that reads
// markup (text_format_audit.h).

#include "app_driver.h"
#include "core/app/lk_app_state.h"
#include "hostile_names.h"
#include "item_tree.h"
#include "library_seed.h"
#include "main/app_settings.h"
#include "main_screen_support.h"
#include "nav/lk_router.h"
#include "qml_warnings.h"
#include "search_popup_driver.h"
#include "search_test_support.h"
#include "snackbar/snack_bar_controller.h"
#include "text_format_audit.h"
#include "upload_session.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QSet>
#include <QStyleHints>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtQml/QQmlExtensionPlugin>

#include <memory>

Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using namespace library_seed;
using main_screen::visibleItems;
using search_test::RecordingOpener;
using tc::DocumentReference;

namespace {

// A web server on this computer that answers every request with 404 and
// remembers what was asked for.
class CountingServer {
public:
    bool listen() {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    requests << QString::fromLatin1(request.left(request.indexOf('\r')));
                    socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n"
                                  "Connection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return m_server.listen(QHostAddress::LocalHost);
    }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }

    // The request lines received ("GET /two.png HTTP/1.1").
    QStringList requests;

private:
    QTcpServer m_server;
};

const auto kSets = tc::CollectionReference(QStringLiteral("sets"));
const auto kPlaylists = tc::CollectionReference(QStringLiteral("playlists"));
const auto kTracks = tc::CollectionReference(QStringLiteral("tracks"));

// The hostile library: the set "hs" with the playlists "hp" (the tracks "ht",
// named too, and "hu") and "hq", every one of them named `name`; a marker
// on "ht" whose note is `name`.
tc::WriteBatch hostileLibrary(const QString& name) {
    const DocumentReference set = kSets.document(QStringLiteral("hs"));
    const DocumentReference playlist = kPlaylists.document(QStringLiteral("hp"));
    tc::WriteBatch batch;
    batch.set(set, setData(name));
    batch.set(playlist, playlistData(set, name));
    batch.set(kPlaylists.document(QStringLiteral("hq")), playlistData(set, name));
    const DocumentReference track = kTracks.document(QStringLiteral("ht"));
    batch.set(track, trackData(playlist, name, 1, 10));
    batch.set(kTracks.document(QStringLiteral("hu")),
              trackData(playlist, QStringLiteral("Second take"), 2, 10));
    batch.set(track.collection(QStringLiteral("markers")).document(QStringLiteral("hm")),
              {{QStringLiteral("timeline_location_in_seconds"), tc::Value(qint64(5))},
               {QStringLiteral("timeline_location_in_seconds_as_double"), tc::Value(5.0)},
               {QStringLiteral("note_as_markdown"), tc::Value(name)},
               {QStringLiteral("is_deleted"), tc::Value(false)},
               {QStringLiteral("owner_ref"), tc::Value(me())},
               {QStringLiteral("created_by"), tc::Value(me())},
               {QStringLiteral("updated_by"), tc::Value(me())},
               {QStringLiteral("updated_at"), tc::Value(tc::Timestamp::now())}});
    // The user's own name and e-mail, as the drawer reads them.
    batch.update(me(),
                 {{QStringLiteral("display_name"), tc::Value(name)},
                  {QStringLiteral("email"), tc::Value(name)}});
    return batch;
}

// The name as a file on disk can carry it: no "/", and within the 255 bytes
// a file name may take.
QString asFileName(QString name) {
    return name.replace(QLatin1Char('/'), QLatin1Char('_')).left(120) + QStringLiteral(".wav");
}

int doubleClickInterval() {
    return QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

} // namespace

class PlainTextTest : public QObject {
    Q_OBJECT

    CountingServer m_server;
    std::unique_ptr<UploadSession> m_session;
    std::shared_ptr<RecordingOpener> m_opener;
    // What was not shown as typed, one line each, and the text items found
    // reading markup (each once, at the first stop it was seen).
    QStringList m_misread;
    QStringList m_markup;
    QSet<QString> m_markupSeen;

    AppDriver& app() { return m_session->app(); }

    // `item` shows exactly `typed`, and (a text item) as plain text.
    void expectTyped(const QString& what, QQuickItem* item, const QString& typed) {
        if (!item) {
            m_misread << what + QStringLiteral(": not on screen");
            return;
        }
        const QString shown = item->property("text").toString();
        if (shown != typed)
            m_misread << QStringLiteral("%1: shows \"%2\"").arg(what, shown.left(80));
        if (text_audit::isTextItem(item) && !text_audit::isPlain(item))
            m_misread << QStringLiteral("%1: reads its text as markup (format %2)")
                             .arg(what)
                             .arg(item->property("textFormat").toInt());
    }
    // No text item on screen reads markup (see text_format_audit.h).
    void audit(const QString& stop, const QString& typed) { audit(app(), stop, typed); }
    void audit(AppDriver& driver, const QString& stop, const QString& typed) {
        for (const QString& found : text_audit::markupTexts(driver.window(), {typed})) {
            if (!m_markupSeen.contains(found))
                m_markup << stop + QStringLiteral(": ") + found;
            m_markupSeen.insert(found);
        }
    }
    // Fails, listing every text not shown as typed, every text item that
    // reads markup, every request made of the server and every address
    // opened but `opened`.
    void expectAllAsTyped(const QStringList& opened = {}) {
        QStringList problems = m_misread + m_markup;
        for (const QString& request : std::as_const(m_server.requests))
            problems << QStringLiteral("fetched: ") + request;
        if (m_opener->opened != opened)
            problems << QStringLiteral("opened: ") + m_opener->opened.join(QStringLiteral(", "));
        for (const QString& problem : std::as_const(problems))
            qInfo().noquote() << problem;
        QVERIFY2(problems.isEmpty(),
                 qPrintable(QStringLiteral("%1 problem(s), listed above").arg(problems.size())));
    }
    bool waitUntilGone(const QString& name) {
        return QTest::qWaitFor([&] { return app().find(name) == nullptr; }, 5000);
    }
    QQuickItem* inRow(const QString& row, const QString& name) {
        return findItem(app().find(row), name);
    }

    // The main screen: the sidebar, the breadcrumb, the track row, the
    // marker's tooltip and its note.
    void visitMainScreen(const QString& name) {
        expectTyped(QStringLiteral("sidebar set"),
                    inRow(QStringLiteral("setEntry_hs"), QStringLiteral("setName")),
                    name);
        expectTyped(QStringLiteral("sidebar playlist"),
                    inRow(QStringLiteral("playlistRow_hp"), QStringLiteral("playlistName")),
                    name);
        expectTyped(QStringLiteral("breadcrumb set"),
                    app().find(QStringLiteral("breadcrumbSetName")),
                    name);
        expectTyped(QStringLiteral("breadcrumb playlist"),
                    app().find(QStringLiteral("breadcrumbPlaylistName")),
                    name);
        expectTyped(QStringLiteral("track title"),
                    inRow(QStringLiteral("trackRow_ht"), QStringLiteral("playerTitle")),
                    name);
        expectTyped(
            QStringLiteral("drag feedback"),
            inRow(QStringLiteral("trackRow_ht"), QStringLiteral("draggableTrackFeedbackText")),
            name);
        audit(QStringLiteral("main screen"), name);

        QQuickItem* dot = inRow(QStringLiteral("trackRow_ht"), QStringLiteral("markerDot_hm"));
        QVERIFY(dot);
        const QPoint onDot =
            dot->mapToScene(QPointF(dot->width() / 2, dot->height() / 2)).toPoint();
        QTest::mouseMove(app().window(), onDot);
        QVERIFY(app().waitForVisible(QStringLiteral("markerTooltipText")));
        expectTyped(QStringLiteral("marker tooltip"),
                    app().find(QStringLiteral("markerTooltipText")),
                    name);
        audit(QStringLiteral("marker tooltip"), name);

        // A long note's tooltip may cover its dot: it goes before a click,
        // and the pointer leaves the dot after it.
        QTest::mouseMove(app().window(), QPoint(5, 5));
        QVERIFY(waitUntilGone(QStringLiteral("markerTooltipText")));
        QTest::mouseClick(app().window(), Qt::LeftButton, {}, onDot);
        QTest::mouseMove(app().window(), QPoint(5, 5));
        QVERIFY(app().waitForVisible(QStringLiteral("markerNoteField")));
        QTRY_COMPARE(app().find(QStringLiteral("markerNoteField"))->property("text").toString(),
                     name);
        expectTyped(
            QStringLiteral("note field"), app().find(QStringLiteral("markerNoteField")), name);
        audit(QStringLiteral("note panel"), name);
        QTest::qWait(doubleClickInterval() + 50);
        QTest::mouseClick(app().window(), Qt::LeftButton, {}, onDot);
        QTest::mouseMove(app().window(), QPoint(5, 5));
        QVERIFY(waitUntilGone(QStringLiteral("markerNotePanel")));

        // A click on empty space gives the screen the keyboard; "?" lists
        // the keys.
        QTest::mouseClick(app().window(), Qt::LeftButton, {}, QPoint(150, 700));
        QTest::keyClick(app().window(), Qt::Key_Question, Qt::ShiftModifier);
        QVERIFY(app().waitForVisible(QStringLiteral("shortcutsTitle")));
        audit(QStringLiteral("list of keys"), name);
        QTest::keyClick(app().window(), Qt::Key_Escape);
        QVERIFY(waitUntilGone(QStringLiteral("shortcutsTitle")));
    }

    // The reorder dialog, the edit dialogs and the delete alert.
    void visitDialogs(const QString& name) {
        app().click(QStringLiteral("reorderTracksButton"));
        QVERIFY(app().waitForVisible(QStringLiteral("reorderTrackItem_1")));
        expectTyped(QStringLiteral("reorder header"),
                    app().find(QStringLiteral("reorderTracksPlaylistName")),
                    name);
        expectTyped(QStringLiteral("reorder row"),
                    findItem(app().find(QStringLiteral("reorderTrackItem_0")),
                             QStringLiteral("reorderTrackName")),
                    name);
        audit(QStringLiteral("reorder dialog"), name);
        QTest::keyClick(app().window(), Qt::Key_Escape);
        QVERIFY(waitUntilGone(QStringLiteral("reorderTracksWidget")));

        QQuickItem* area = inRow(QStringLiteral("trackRow_ht"), QStringLiteral("trackPlayerArea"));
        QVERIFY(area);
        QTest::mouseDClick(app().window(),
                           Qt::LeftButton,
                           {},
                           area->mapToScene(QPointF(area->width() / 2, 30)).toPoint());
        QVERIFY(app().waitForVisible(QStringLiteral("editTrackNameField")));
        QTRY_COMPARE(app().find(QStringLiteral("editTrackNameField"))->property("text").toString(),
                     name);
        audit(QStringLiteral("edit track dialog"), name);
        app().click(QStringLiteral("editTrackCancelButton"));
        QVERIFY(waitUntilGone(QStringLiteral("editTrackWidget")));

        QTest::qWait(doubleClickInterval() + 50);
        main_screen::doubleClick(app().window(),
                                 inRow(QStringLiteral("setEntry_hs"), QStringLiteral("setName")));
        QVERIFY(app().waitForVisible(QStringLiteral("editSetNameField")));
        QTRY_COMPARE(app().find(QStringLiteral("editSetNameField"))->property("text").toString(),
                     name);
        audit(QStringLiteral("edit set dialog"), name);
        app().click(QStringLiteral("editSetDeleteButton"));
        QVERIFY(app().waitForVisible(QStringLiteral("deleteAlertCancelButton")));
        audit(QStringLiteral("delete alert"), name);
        app().click(QStringLiteral("deleteAlertCancelButton"));
        QVERIFY(waitUntilGone(QStringLiteral("deleteAlertWidget")));
        app().click(QStringLiteral("editSetCancelButton"));
        QVERIFY(waitUntilGone(QStringLiteral("editSetWidget")));

        QTest::qWait(doubleClickInterval() + 50);
        main_screen::doubleClick(app().window(), app().find(QStringLiteral("playlistRow_hp")));
        QVERIFY(app().waitForVisible(QStringLiteral("editPlaylistNameField")));
        QTRY_COMPARE(
            app().find(QStringLiteral("editPlaylistNameField"))->property("text").toString(), name);
        audit(QStringLiteral("edit playlist dialog"), name);
        app().click(QStringLiteral("editPlaylistCancelButton"));
        QVERIFY(waitUntilGone(QStringLiteral("editPlaylistWidget")));
    }

    // The snack bar of a track dropped on the other playlist, and the
    // settings drawer's name and e-mail.
    void visitSnackBarAndDrawer(const QString& name) {
        QTest::qWait(doubleClickInterval() + 50);
        main_screen::dragItemTo(app().window(),
                                app().find(QStringLiteral("trackRow_hu")),
                                app().find(QStringLiteral("playlistRow_hq")));
        QTRY_COMPARE(tc::ui::SnackBarController::instance().text(),
                     QStringLiteral("Track is moved to ") + name);
        QVERIFY(app().waitForVisible(QStringLiteral("snackBarText")));
        expectTyped(QStringLiteral("snack bar"),
                    app().find(QStringLiteral("snackBarText")),
                    QStringLiteral("Track is moved to ") + name);
        audit(QStringLiteral("snack bar"), name);
        tc::ui::SnackBarController::instance().clear();

        app().openDrawer();
        QTRY_COMPARE(app().find(QStringLiteral("drawerDisplayName"))->property("text").toString(),
                     name);
        expectTyped(
            QStringLiteral("drawer name"), app().find(QStringLiteral("drawerDisplayName")), name);
        expectTyped(
            QStringLiteral("drawer e-mail"), app().find(QStringLiteral("drawerEmail")), name);
        audit(QStringLiteral("settings drawer"), name);
        app().click(QStringLiteral("closeDrawerButton"));
        QVERIFY(waitUntilGone(QStringLiteral("logOutAction")));
    }

    // The search popup renders a name's markdown on purpose: only its links
    // act, and only where they are.
    void visitSearchPopup(const QString& name, const QString& term, const QString& link) {
        QQuickItem* popup = search_test::openPopup(app(), term);
        QVERIFY(search_test::answeredResults(popup));
        QQuickItem* setHit = nullptr;
        for (const QString& section :
             {QStringLiteral("sets"), QStringLiteral("playlists"), QStringLiteral("tracks")}) {
            QQuickItem* label = nullptr;
            for (QQuickItem* shown :
                 visibleItems(app().find(QStringLiteral("searchSection_") + section),
                              QStringLiteral("searchResultLabel"))) {
                if (shown->property("name").toString() == name)
                    label = shown;
            }
            if (!label) {
                m_misread << QStringLiteral("search popup: no %1 hit").arg(section);
                continue;
            }
            if (section == QLatin1String("sets"))
                setHit = label;
            const QString place =
                section == QLatin1String("tracks") ? name + QStringLiteral(" › ") + name : name;
            if (section != QLatin1String("sets"))
                expectTyped(QStringLiteral("search place of a ") + section,
                            findItem(label->parentItem(), QStringLiteral("searchResultPlace")),
                            place);
        }
        audit(QStringLiteral("search popup"), name);
        QVERIFY(setHit);

        if (!link.isEmpty()) {
            QVERIFY(search_test::clickLink(app(), setHit, link));
            QTRY_COMPARE(m_opener->opened, QStringList{link});
            // The link opened, not the hit.
            QTest::qWait(doubleClickInterval() + 50);
            QVERIFY(app().find(QStringLiteral("searchResultsWidget")));
            QVERIFY(!app().find(QStringLiteral("editSetWidget")));
        }
        // A click on the name away from any link opens the hit, nothing else.
        QPointF away(setHit->width() - 2, setHit->height() / 2);
        QString linkThere;
        QMetaObject::invokeMethod(setHit,
                                  "linkAt",
                                  Q_RETURN_ARG(QString, linkThere),
                                  Q_ARG(qreal, away.x()),
                                  Q_ARG(qreal, away.y()));
        QCOMPARE(linkThere, QString());
        QTest::mouseClick(app().window(), Qt::LeftButton, {}, setHit->mapToScene(away).toPoint());
        QVERIFY(app().waitForVisible(QStringLiteral("editSetWidget")));
        QTest::keyClick(app().window(), Qt::Key_Escape);
        QVERIFY(waitUntilGone(QStringLiteral("searchResultsWidget")));
        QCOMPARE(m_opener->opened, link.isEmpty() ? QStringList{} : QStringList{link});
    }

    // The app's own file dialog listing a file of that name, the upload
    // dialog's card of it, and the inline uploader's.
    void visitUploads(const QString& name) {
        const QString fileName = asFileName(name);
        const QString file = m_session->audioFile(QStringLiteral("picked/") + fileName, 0.2);
        m_session->useSystemPicker(QFileInfo(file).path());
        QVERIFY(m_session->openDialog());
        app().click(QStringLiteral("selectFilesButton"));
        QTRY_VERIFY(m_session->fileDialogRow(fileName));
        expectTyped(
            QStringLiteral("file dialog row"),
            findItem(m_session->fileDialogRow(fileName), QStringLiteral("fileChooserRowName")),
            fileName);
        audit(QStringLiteral("file dialog"), fileName);
        m_session->clickFileDialogRow(fileName);
        app().click(QStringLiteral("fileChooserOpenButton"));
        QTRY_VERIFY(app().find(QStringLiteral("uploadCardName")));
        expectTyped(
            QStringLiteral("upload card"), app().find(QStringLiteral("uploadCardName")), fileName);
        audit(QStringLiteral("upload dialog"), fileName);
        QVERIFY(app().waitForVisible(QStringLiteral("uploadDialogCloseButton")));
        app().click(QStringLiteral("uploadDialogCloseButton"));
        QVERIFY(waitUntilGone(QStringLiteral("uploadTracksWidget")));

        QVERIFY(m_session->installServices(true));
        tc::ui::LKRouter::instance().goNamed(QStringLiteral("TunecrateSnapshot20240725"));
        QVERIFY(app().waitForVisible(QStringLiteral("uploadTracksInlineWidget")));
        QTRY_VERIFY(app().find(QStringLiteral("uploadTracksInlineWidget"))->height() > 256);
        m_session->picker().answerPaths({file});
        app().click(QStringLiteral("selectFilesInlineButton"));
        QTRY_VERIFY(app().find(QStringLiteral("uploadInlineName")));
        expectTyped(QStringLiteral("inline upload card"),
                    app().find(QStringLiteral("uploadInlineName")),
                    fileName);
        audit(QStringLiteral("inline uploader"), fileName);
    }

private slots:
    void initTestCase() {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        installQmlWarningRecorder();
        QVERIFY(m_server.listen());
    }
    void init() {
        qmlWarnings.clear();
        m_misread.clear();
        m_markup.clear();
        m_markupSeen.clear();
        m_server.requests.clear();
        tc::ui::SnackBarController::instance().clear();
        m_opener = std::make_shared<RecordingOpener>();
    }
    void cleanup() {
        tc::ui::AppSettings::instance().setOpener(nullptr);
        m_session.reset();
        QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
    }

    void aHostileNameReadsAsTypedOnEveryScreen_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("term");
        // The address a click on the name's link opens in the popup ("" for
        // a name without a link).
        QTest::addColumn<QString>("link");
        for (const hostile::Name& row : hostile::names(m_server.host())) {
            const QString link = row.name.startsWith(QLatin1Char('['))
                                     ? row.name.section(QLatin1Char('('), 1).chopped(1)
                                     : QString();
            QTest::newRow(row.tag) << row.name << row.term << link;
        }
    }
    void aHostileNameReadsAsTypedOnEveryScreen() {
        QFETCH(QString, name);
        QFETCH(QString, term);
        QFETCH(QString, link);
        m_session = std::make_unique<UploadSession>();
        QVERIFY(m_session->start());
        tc::ui::AppSettings::instance().setOpener(m_opener);
        QVERIFY(commit(hostileLibrary(name)));
        tc::LKAppState::instance().setCurrentSelectedPlaylistDocID(QStringLiteral("hp"));
        tc::LKAppState::instance().update();
        QVERIFY(app().waitForVisible(QStringLiteral("trackRow_hu")));
        QVERIFY(app().waitForVisible(QStringLiteral("playlistRow_hq")));
        QVERIFY(main_screen::framesDrawn(app().window()));

        visitMainScreen(name);
        if (QTest::currentTestFailed())
            return;
        visitDialogs(name);
        if (QTest::currentTestFailed())
            return;
        visitSnackBarAndDrawer(name);
        if (QTest::currentTestFailed())
            return;
        visitSearchPopup(name, term, link);
        if (QTest::currentTestFailed())
            return;
        visitUploads(name);
        if (QTest::currentTestFailed())
            return;

        expectAllAsTyped(link.isEmpty() ? QStringList{} : QStringList{link});
    }

    // The screens without anyone's name: the sign-in and sign-up screens
    // (with a refusal said) and the empty main screen.
    void theOtherScreensHoldOnlyPlainText() {
        AppDriver driver;
        QVERIFY(driver.startAndSettle());
        QVERIFY(driver.waitForVisible(QStringLiteral("signUpLink")));
        audit(driver, QStringLiteral("sign-in screen"), QString());
        driver.click(QStringLiteral("signUpLink"));
        QVERIFY(driver.waitForVisible(QStringLiteral("signUpWidget")));
        driver.type(QStringLiteral("signUpNameInput"), QStringLiteral("Ann"));
        driver.type(QStringLiteral("signUpEmailInput"), QStringLiteral("ann@example.com"));
        driver.type(QStringLiteral("signUpPasswordInput"), QStringLiteral("correct horse"));
        driver.type(QStringLiteral("signUpConfirmInput"), QStringLiteral("wrong horse"));
        driver.click(QStringLiteral("signUpButton"));
        QTRY_VERIFY(tc::ui::SnackBarController::instance().isShowing());
        audit(driver, QStringLiteral("sign-up screen"), QString());
        QQuickItem* confirm = driver.find(QStringLiteral("signUpConfirmInput"));
        QVERIFY(confirm);
        confirm->setProperty("text", QStringLiteral("correct horse"));
        driver.click(QStringLiteral("signUpButton"));
        QVERIFY(driver.waitForVisible(QStringLiteral("tunecrateWidget")));
        QVERIFY(main_screen::framesDrawn(driver.window()));
        audit(driver, QStringLiteral("empty main screen"), QString());
        expectAllAsTyped();
    }
};

QTEST_MAIN(PlainTextTest)
#include "tst_plain_text.moc"
