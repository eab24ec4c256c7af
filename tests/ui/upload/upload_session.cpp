/*
 * Brings the app up for an upload test and then changes its upload services in place, so that the
 * picker, the playability check and the storage behave as the test needs. start() has to come
 * first: it fills the database, selects a playlist and ends in installServices(), and the other
 * helpers look up the services and screens that the running app provides. The dialog and list
 * helpers walk the item tree by object name and read properties, so what they return is what the
 * screen shows at that moment. The gate is shared between the test's thread and the storage's
 * workers, which is why teardown opens it before it waits for anything.
 */
#include "upload_session.h"

#include "core/app/lk_app_state.h"
#include "core/app/preference_keys.h"
#include "core/app/service_locator.h"
#include "library_seed.h"
#include "upload/system_file_picker.h"
#include "upload/upload_services.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace library_seed;

void UploadGate::close() {
    // Closing stops nobody by itself: a worker is held when it next reaches waitWhileClosed().
    const std::lock_guard lock(m_mutex);
    m_closed = true;
}

void UploadGate::open() {
    {
        // The lock ends before the notification, so a woken worker does not run straight into a
        // mutex still held here. All waiters are woken because several copies may be held at once.
        const std::lock_guard lock(m_mutex);
        m_closed = false;
    }
    m_opened.notify_all();
}

void UploadGate::waitWhileClosed() {
    std::unique_lock lock(m_mutex);
    // The predicate covers spurious wake-ups and lets a caller pass at once while the gate is
    // open.
    m_opened.wait(lock, [this] { return !m_closed; });
}

bool UploadSession::s_hasAudioServer = false;

UploadSession::UploadSession() : m_picker(std::make_shared<tc::testing::ScriptedFilePicker>()) {}

UploadSession::~UploadSession() {
    // A copy held at the gate would keep isUploading() true until the wait below ran out. The app
    // stops next, and the storage goes last because running copies still use it.
    m_gate.open();
    // The uploads end before the storage they copy into goes.
    if (tc::ui::UploadTracksModel* model = dialogModel())
        (void)QTest::qWaitFor([model] { return !model->isUploading(); }, 5000);
    m_app.stop();
    m_gatedStorage.reset();
}

bool UploadSession::start() {
    // Each step needs the one before it, and the first that fails ends the start with false. The
    // sign-up helper's result is not returned, so a failure in it is read from
    // currentTestFailed().
    if (!m_app.startAndSettle())
        return false;
    m_app.signUpThroughScreens(QStringLiteral("Ann Example"),
                               QStringLiteral("ann@example.com"),
                               QStringLiteral("correct horse"));
    if (QTest::currentTestFailed() || !m_app.waitForVisible(QStringLiteral("tunecrateWidget")))
        return false;
    const tc::DocumentReference set =
        tc::CollectionReference(QStringLiteral("sets")).document(QStringLiteral("s1"));
    const tc::DocumentReference playlist =
        tc::CollectionReference(QStringLiteral("playlists")).document(QStringLiteral("p1"));
    // The references form a chain: the track names the playlist and the playlist names the set.
    // All three documents go in with one commit.
    tc::WriteBatch batch;
    batch.set(set, setData(QStringLiteral("Session")));
    batch.set(playlist, playlistData(set, QStringLiteral("Takes")));
    batch.set(tc::CollectionReference(QStringLiteral("tracks")).document(QStringLiteral("t1")),
              trackData(playlist, QStringLiteral("Old"), 1));
    if (!commit(std::move(batch)))
        return false;
    tc::LKAppState::instance().setCurrentSelectedPlaylistDocID(QStringLiteral("p1"));
    tc::LKAppState::instance().update();
    // An exact match with the one seeded name shows that the selection has reached the screen, so
    // a test can compare later lists against this known state.
    if (!QTest::qWaitFor([this] { return trackNames() == QStringList{QStringLiteral("Old")}; },
                         5000))
        return false;
    return installServices(true);
}

bool UploadSession::installServices(bool scriptedPicker) {
    auto* services = tc::ServiceLocator::instance().find<tc::ui::UploadServices>();
    // The storage is held weakly here, so it can have expired even though the services are found.
    // Nothing is replaced unless the app has filled in all the parts checked.
    if (!services || services->storage.expired() || !services->completionHandler ||
        !services->picker)
        return false;
    if (scriptedPicker)
        services->picker = m_picker;
    if (!s_hasAudioServer) {
        services->playabilityCheck = [](const tc::UploadedFileStruct&,
                                        QObject* context,
                                        std::function<void(const std::optional<QString>&)> answer) {
            // The answer is queued, so it arrives after the call has returned, as that of a real
            // probe would. Qt drops the call if `context` is destroyed first. An empty optional
            // means nothing is wrong with the file.
            QMetaObject::invokeMethod(
                context, [answer] { answer(std::nullopt); }, Qt::QueuedConnection);
        };
    }
    return true;
}

void UploadSession::useSystemPicker(const QString& folder) {
    auto* services = tc::ServiceLocator::instance().find<tc::ui::UploadServices>();
    if (services)
        services->picker = std::make_shared<tc::ui::SystemFilePicker>();
    // The folder is written whether or not the services were found; with no preferences store or
    // an empty folder the remembered one stays.
    if (tc::PreferencesStore* prefs = tc::LKAppState::instance().preferences();
        prefs && !folder.isEmpty())
        (void)prefs->setString(tc::prefkeys::kLastUploadFolder, folder);
}

bool UploadSession::restart() {
    m_app.stop();
    if (!m_app.startAndSettle() || !m_app.waitForVisible(QStringLiteral("tunecrateWidget")))
        return false;
    // Any track will do here, because uploads made before the restart may have added to the seeded
    // one. The services are then set up again, as the app has been started anew.
    if (!QTest::qWaitFor([this] { return !trackNames().isEmpty(); }, 5000))
        return false;
    return installServices(false);
}

QQuickItem* UploadSession::fileDialog() const {
    QQuickItem* content = m_app.find(QStringLiteral("fileChooserList"));
    // The item can exist while hidden, so being found is not enough to count as open.
    return content && content->isVisible() ? content : nullptr;
}

QQuickItem* UploadSession::fileDialogRow(const QString& name) const {
    QQuickItem* list = fileDialog();
    if (!list)
        return nullptr;
    // Searches depth first and stops at the first visible row with this name. It is a
    // std::function because a lambda cannot call itself by name.
    std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* item) -> QQuickItem* {
        if (item->objectName() == QStringLiteral("fileChooserRow") && item->isVisible() &&
            item->property("fileName").toString() == name)
            return item;
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = walk(child))
                return found;
        }
        return nullptr;
    };
    return walk(list);
}

QStringList UploadSession::fileDialogNames() const {
    QList<QQuickItem*> rows;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (item->objectName() == QStringLiteral("fileChooserRow") && item->isVisible())
            rows << item;
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    if (QQuickItem* list = fileDialog())
        walk(list);
    // The order of child items need not be the order on screen, so the rows are sorted by their
    // height in the scene.
    std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
    });
    QStringList names;
    for (QQuickItem* row : rows)
        names << row->property("fileName").toString();
    return names;
}

void UploadSession::clickFileDialogRow(const QString& name, Qt::KeyboardModifiers modifiers) {
    QQuickItem* row = fileDialogRow(name);
    // A failed check returns from this helper but not from the test that called it, so the caller
    // carries on unless it looks at QTest::currentTestFailed().
    QVERIFY2(row, qPrintable(name + QStringLiteral(" is not listed")));
    const QPointF centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
    QTest::mouseClick(m_app.window(), Qt::LeftButton, modifiers, centre.toPoint());
}

// Needs a started app, since it uses its data folder and its registered services. The gate begins
// open, so uploads are held only after the test has closed it.
bool UploadSession::gateUploads() {
    tc::EmbeddedObjectStorage::Options options;
    options.chunkSize = 64 << 10;
    options.progressBytes = 64 << 10;
    options.afterChunk = [this](const QString&, qint64 written) {
        // The comparison is strict: after the first full chunk 65,536 bytes are written and the
        // copy goes on, after the second 131,072 are and it waits. It waits on the worker's
        // thread, so the test's event loop keeps running.
        if (written > (64 << 10))
            m_gate.waitWhileClosed();
        return tc::Status(tc::Done{});
    };
    const QString root = QDir(m_app.dataDir()).filePath(QStringLiteral("data/storage"));
    auto storage = tc::EmbeddedObjectStorage::open(
        root,
        [] {
            // The user is looked up when the storage asks, not fixed when it is opened; signed out
            // gives no id.
            const auto user = tc::FirebaseAuthManager::instance()->currentUserReference();
            return user ? std::optional(user->id()) : std::nullopt;
        },
        options);
    if (!storage)
        return false;
    // This session has to own the storage, because the services keep just a weak reference to it.
    m_gatedStorage = std::move(storage).value();
    tc::ServiceLocator::instance().get<tc::ui::UploadServices>().storage = m_gatedStorage;
    return true;
}

QString UploadSession::audioFile(const QString& name, double seconds, int hertz) {
    constexpr int rate = 22050;
    const auto frames = static_cast<quint32>(seconds * rate);
    // A tone of its own for each name (from 300 Hz), so that files of other
    // names are other recordings to the duplicate check.
    int pitch = 0;
    // Works on the whole name, including a folder part, and keeps the result below 500. For
    // "a.wav" the steps give 97, 53, 262, 219 and 407, so the tone is 707 Hz.
    for (const QChar c : name)
        pitch = (pitch * 31 + c.unicode()) % 500;
    const double hz = hertz > 0 ? hertz : 300.0 + pitch;
    // Two bytes per frame, mono. It can start uninitialized because the loop writes both bytes of
    // each frame.
    QByteArray pcm(static_cast<qsizetype>(frames) * 2, Qt::Uninitialized);
    for (quint32 i = 0; i < frames; ++i) {
        const auto sample = static_cast<qint16>(8000.0 * std::sin(2.0 * M_PI * hz * i / rate));
        qToLittleEndian(sample, pcm.data() + static_cast<qsizetype>(i) * 2);
    }
    QByteArray header(44, '\0');
    auto put32 = [&header](int at, quint32 v) { qToLittleEndian(v, header.data() + at); };
    auto put16 = [&header](int at, quint16 v) { qToLittleEndian(v, header.data() + at); };
    header.replace(0, 4, "RIFF");
    // The size counts what follows the first 8 bytes: the other 36 of the header and the samples.
    // One second is 22,050 frames or 44,100 bytes, so 44,136 is stored here and 44,100 at offset
    // 40.
    put32(4, static_cast<quint32>(36 + pcm.size()));
    header.replace(8, 8, "WAVEfmt ");
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, rate);
    put32(28, rate * 2);
    put16(32, 2);
    put16(34, 16);
    header.replace(36, 4, "data");
    put32(40, static_cast<quint32>(pcm.size()));
    const QString path = QDir(m_files.path()).filePath(name);
    // The name may contain subfolders, so the parent folder is made first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A failed or short write is only logged and the path is returned all the same, so a test
    // would notice it later, when the file is used.
    if (!file.open(QIODevice::WriteOnly) || file.write(header + pcm) != header.size() + pcm.size())
        qWarning() << "could not write" << path;
    return path;
}

// Writing again under the same name replaces the earlier content.
QString UploadSession::textFile(const QString& name, const QByteArray& content) {
    const QString path = QDir(m_files.path()).filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qWarning() << "could not write" << path;
    file.write(content);
    return path;
}

QString UploadSession::folder(const QString& name) {
    const QString path = QDir(m_files.path()).filePath(name);
    QDir().mkpath(path);
    return path;
}

QQuickItem* UploadSession::openDialog() {
    if (!m_app.waitForVisible(QStringLiteral("uploadTracksButton")))
        return nullptr;
    m_app.click(QStringLiteral("uploadTracksButton"));
    m_app.waitForVisible(QStringLiteral("uploadTracksWidget"));
    // Opened: its enter transition has ended, so it takes every click.
    QObject* popup = dialog() ? dialog()->property("dialog").value<QObject*>() : nullptr;
    if (!popup || !QTest::qWaitFor([popup] { return popup->property("opened").toBool(); }, 5000))
        return nullptr;
    return dialog();
}

QQuickItem* UploadSession::dialog() const {
    return m_app.find(QStringLiteral("uploadTracksWidget"));
}

tc::ui::UploadTracksModel* UploadSession::dialogModel() const {
    QQuickItem* view = dialog();
    // Null while the dialog is absent or when the property holds no such model; the destructor
    // relies on that to skip its wait.
    return view ? qobject_cast<tc::ui::UploadTracksModel*>(
                      view->property("upload").value<QObject*>())
                : nullptr;
}

QString UploadSession::textOf(const QString& objectName) const {
    QQuickItem* item = m_app.find(objectName);
    return item ? item->property("text").toString() : QString();
}

QStringList UploadSession::texts(const QString& objectName) const {
    QList<QQuickItem*> found;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        // An item inside a hidden parent is not visible either, so leaving the whole branch out
        // loses nothing. The null check covers a missing window, for which the result is an empty
        // list.
        if (!item || !item->isVisible())
            return;
        if (item->objectName() == objectName)
            found << item;
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(m_app.window() ? m_app.window()->contentItem() : nullptr);
    std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
    });
    QStringList out;
    for (QQuickItem* item : found)
        out << item->property("text").toString();
    return out;
}

QStringList UploadSession::trackNames() const {
    return texts(QStringLiteral("playerTitle"));
}

void UploadSession::drop(const QStringList& paths, QPointF at) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    const QPoint point = at.toPoint();
    // The events follow the order of a real drag, since an item has to accept the enter before it
    // can take the drop. sendEvent() returns after delivery, so the data on the stack outlives all
    // three.
    QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(m_app.window(), &enter);
    QDragMoveEvent move(point, Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(m_app.window(), &move);
    QDropEvent dropEvent(point, Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(m_app.window(), &dropEvent);
}
