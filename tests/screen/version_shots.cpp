// Photographs a track's versions and the duplicate check in the real app in
// a real window (run it on a virtual X display: scripts/on-virtual-display.sh),
// in the light and the dark theme: the "Upload Tracks" dialog asking about
// two copies of a track already uploaded, and the version menu of a track
// with three versions. Pictures go to the folder given as the first
// argument, named <view>-light.png and <view>-dark.png. The checks only catch
// a plainly wrong screen.

#include "pulse_audio_server.h"
#include "screen_shots.h"
#include "theme/loomkit_theme.h"
#include "upload_session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <cstdlib>
#include <functional>

// Uploads generated audio through a scripted picker and waits for the screen to show each result
// before it takes a picture. main gives each theme its own UploadSession, and photograph runs one
// story in it: a first upload, copies of it that raise the duplicate question, then two further
// versions of the same track. uploadVersion performs one version upload, using inside and chipText
// to reach the controls of a single row. The steps build on each other, so their order matters:
// the version chip can read "v3" only after "v2".
Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using namespace screen_shots;

namespace {

// Walks the item tree depth first and stops at the first track row whose name matches exactly. It
// goes by name because the ID in the row's object name is not known here. Returns null when no row
// matches.
QQuickItem* rowNamed(UploadSession& s, const QString& name) {
    QQuickItem* found = nullptr;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!item || found)
            return;
        if (item->objectName().startsWith(QStringLiteral("trackRow_")) &&
            item->property("name").toString() == name) {
            found = item;
            return;
        }
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(s.app().window()->contentItem());
    return found;
}

// Searches only below the given item, since object names such as "trackMenuButton" repeat from row
// to row. A hidden item is skipped with everything under it, and a null start gives null, so calls
// can be nested.
QQuickItem* inside(QQuickItem* under, const QString& objectName) {
    if (!under)
        return nullptr;
    for (QQuickItem* child : under->childItems()) {
        if (!child->isVisible())
            continue;
        if (child->objectName() == objectName)
            return child;
        if (QQuickItem* deeper = inside(child, objectName))
            return deeper;
    }
    return nullptr;
}

// Gives an empty string while the row shows no chip, which lets a waiting loop simply poll again.
QString chipText(QQuickItem* row) {
    QQuickItem* chip = inside(row, QStringLiteral("trackVersionText"));
    return chip ? chip->property("text").toString() : QString();
}

bool uploadVersion(UploadSession& s, QQuickItem* row, const QString& path, const QString& chip) {
    // The answer is queued before any click, because the picker is asked as soon as the menu item
    // is chosen. The row must stay alive until the wait ends, as every poll reads its chip.
    s.picker().answerPaths({path});
    s.app().click(inside(row, QStringLiteral("trackMenuButton")));
    if (!QTest::qWaitFor([&] { return s.app().find(QStringLiteral("uploadNewVersionItem")); }))
        return false;
    QTest::qWait(300);
    s.app().click(QStringLiteral("uploadNewVersionItem"));
    return QTest::qWaitFor([&] { return chipText(row) == chip; }, 15000);
}

void photograph(UploadSession& s, bool dark) {
    const QString theme = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
    AppDriver& app = s.app();

    // A track, then two copies of it and a file of its own.
    check(s.openDialog() != nullptr, QStringLiteral("the dialog opens"));
    const QString take = s.audioFile(QStringLiteral("Take.wav"), 8, 440);
    s.picker().answerPaths({take});
    app.click(QStringLiteral("selectFilesButton"));
    // Two names are expected after one upload, so the list has to hold one other track beside the
    // take.
    check(QTest::qWaitFor([&] { return s.trackNames().size() == 2; }, 10000),
          QStringLiteral("the first upload becomes a track"));
    const QDir folder = QFileInfo(take).dir();
    // Copying the file gives the same bytes under a new name, which is what makes these two
    // duplicates. Bridge.wav has another tone and length, so its content differs.
    QFile::copy(take, folder.filePath(QStringLiteral("Take (copy).wav")));
    QFile::copy(take, folder.filePath(QStringLiteral("Take final.wav")));
    s.picker().answerPaths({folder.filePath(QStringLiteral("Take (copy).wav")),
                            s.audioFile(QStringLiteral("Bridge.wav"), 4, 550),
                            folder.filePath(QStringLiteral("Take final.wav"))});
    app.click(QStringLiteral("selectFilesButton"));
    check(
        QTest::qWaitFor(
            [&] { return s.app().find(QStringLiteral("uploadDuplicateSkip")) != nullptr; }, 10000),
        QStringLiteral("the copies are asked about"));
    QTest::qWait(400);
    shoot(app, QStringLiteral("upload-duplicates") + theme);
    // A single click has to settle both copies, as no second question is answered before the batch
    // must end.
    app.click(QStringLiteral("uploadDuplicateSkip"));
    check(QTest::qWaitFor([&] { return s.app().find(QStringLiteral("uploadDialogCloseButton")); },
                          10000),
          QStringLiteral("the batch ends"));
    app.click(QStringLiteral("uploadDialogCloseButton"));
    check(QTest::qWaitFor([&] { return s.dialog() == nullptr; }, 5000),
          QStringLiteral("the dialog closes"));

    // Three versions of the take; the menu open.
    QQuickItem* row = rowNamed(s, QStringLiteral("Take"));
    check(row != nullptr, QStringLiteral("the take's row is listed"));
    if (!row)
        return;
    app.click(inside(row, QStringLiteral("addMarkerButton")));
    QTest::qWait(300);
    check(uploadVersion(s,
                        row,
                        s.audioFile(QStringLiteral("Take v2 (louder bass).wav"), 8, 660),
                        QStringLiteral("v2")),
          QStringLiteral("v2 is uploaded"));
    // Runs only after the wait for "v2" is over, so the chip moves on from a known state. Each
    // file has its own tone: 440 for the take, then 660 and 880.
    check(
        uploadVersion(
            s, row, s.audioFile(QStringLiteral("Take v3 final.wav"), 8, 880), QStringLiteral("v3")),
        QStringLiteral("v3 is uploaded"));
    app.click(inside(row, QStringLiteral("trackVersionButton")));
    check(QTest::qWaitFor(
              [&] {
                  const QStringList details = s.texts(QStringLiteral("trackVersionItemDetail"));
                  // The size is tested first, because first() must not be called on an empty list.
                  // Polling the text as well allows for details that fill in after the rows
                  // appear.
                  return details.size() == 3 &&
                         details.first().startsWith(QStringLiteral("Ann Example"));
              },
              10000),
          QStringLiteral("the menu lists three versions with their uploader"));
    QTest::qWait(500);
    shoot(app, QStringLiteral("track-version-menu") + theme);
    QTest::keyClick(app.window(), Qt::Key_Escape);
    QTest::qWait(300);
}

} // namespace

int main(int argc, char* argv[]) {
    // The audio server comes before any audio client of this process.
    tc::test::PulseAudioServer pulse;
    QString noAudio;
    UploadSession::s_hasAudioServer = pulse.start(&noAudio);
    QGuiApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    // A new session per theme starts the story afresh, so the expected two tracks and the chips
    // "v2" and "v3" hold for the dark pass too.
    for (const bool dark : {false, true}) {
        UploadSession session;
        if (!session.start()) {
            std::fprintf(stderr, "the app did not start\n");
            return 1;
        }
        tc::ui::LoomkitTheme::instance().setThemeMode(
            dark ? tc::ui::LoomkitTheme::ThemeMode::Dark : tc::ui::LoomkitTheme::ThemeMode::Light);
        photograph(session, dark);
    }
    std::printf("%d failure(s)\n", failures);
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
