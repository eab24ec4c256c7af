/*
 * Fills a folder with a signed-up user and a library, so that the app can then be started on it.
 * The steps run in a fixed order: create the folders, open the embedded backends, sign up, write
 * the documents in batches, store the selected playlist, release the backends and report the
 * elapsed time. A step that fails writes an error line and ends the run with status 1; what was
 * committed before it stays in the folder.
 */
#include "backends.h"
#include "child_modes.h"
#include "core/app/message_sink.h"
#include "core/app/preference_keys.h"
#include "core/app/preferences_store.h"
#include "library_seed.h"
#include "plan.h"

#include <QElapsedTimer>

#include <utility>

namespace main_screen_bench {

namespace {

using namespace library_seed;

// Identity-service failures of the sign-up, passed on as an error line.
class ReportingSink : public tc::MessageSink {
public:
    void showSnackBar(const SnackBar& bar) override { report("error", bar.text); }
};

QString setId(int s) {
    return QStringLiteral("set%1").arg(s, 4, 10, QLatin1Char('0'));
}

// The pair 0, 0 gives pl0000_00, which equals kSelectedPlaylistId. If the two came apart, the
// tracks of the large library would refer to a playlist that it does not write.
QString playlistId(int s, int p) {
    return QStringLiteral("pl%1_%2")
        .arg(s, 4, 10, QLatin1Char('0'))
        .arg(p, 2, 10, QLatin1Char('0'));
}

// Adds writes to a batch and commits it whenever it holds kBatchWrites.
class BatchWriter {
public:
    // False means that the commit of a full batch failed. True may only mean that the write is
    // queued, so the caller must end with flush().
    bool set(const tc::DocumentReference& reference, tc::ValueMap data) {
        m_batch.set(reference, std::move(data));
        return ++m_writes < kBatchWrites || flush();
    }
    bool flush() {
        if (m_writes == 0)
            return true;
        // Count and batch are both reset before the commit runs, so a failed commit is not retried
        // and the next write starts a new batch.
        m_writes = 0;
        return commit(std::exchange(m_batch, tc::WriteBatch()));
    }

private:
    tc::WriteBatch m_batch;
    int m_writes = 0;
};

bool writeLibrary(bool large) {
    const auto sets = tc::CollectionReference(QStringLiteral("sets"));
    const auto playlists = tc::CollectionReference(QStringLiteral("playlists"));
    const auto tracks = tc::CollectionReference(QStringLiteral("tracks"));
    const auto selected = playlists.document(QString::fromLatin1(kSelectedPlaylistId));
    BatchWriter writer;
    if (!large) {
        // The selected playlist alone: its set is deleted, so the sidebar is empty.
        return writer.set(sets.document(setId(0)), setData(QStringLiteral("Set 0000"), true)) &&
               writer.set(selected,
                          playlistData(sets.document(setId(0)), QStringLiteral("Playlist 00"))) &&
               writer.flush();
    }
    // In all 2000 sets + 20000 playlists + 1000 tracks = 23000 writes: two commits of 10000 on the
    // way and the last 3000 in the final flush().
    for (int s = 0; s < kSets; ++s) {
        const auto set = sets.document(setId(s));
        if (!writer.set(set, setData(QStringLiteral("Set %1").arg(s, 4, 10, QLatin1Char('0')))))
            return false;
        for (int p = 0; p < kPlaylistsPerSet; ++p) {
            const QString name = QStringLiteral("Playlist %1").arg(p, 2, 10, QLatin1Char('0'));
            if (!writer.set(playlists.document(playlistId(s, p)), playlistData(set, name)))
                return false;
        }
    }
    for (int t = 0; t < kTracks; ++t) {
        const QString name =
            QStringLiteral("Track %1 (take %2)").arg(t, 4, 10, QLatin1Char('0')).arg(t % 7 + 1);
        // The last argument stays within 60 to 359: t = 10 gives 60 + 370 % 300 = 130. As 37 and
        // 300 share no factor, a value recurs only after 300 tracks.
        if (!writer.set(tracks.document(QStringLiteral("tr%1").arg(t, 4, 10, QLatin1Char('0'))),
                        trackData(selected, name, t, 60 + (t * 37) % 300)))
            return false;
    }
    return writer.flush();
}

} // namespace

int runSeed(const QString& folder, bool large) {
    QElapsedTimer timer;
    timer.start();
    const tc::AppPaths paths = pathsUnder(folder);
    if (const auto made = paths.ensureExists(); !made) {
        report("error", made.error().message);
        return 1;
    }
    BackendOptions options;
    options.hashParams = tc::PasswordHashParams::fastForTests();
    auto backends = Backends::openEmbedded(paths, options);
    if (!backends) {
        report("error", backends.error().message);
        return 1;
    }
    ReportingSink sink;
    QObject context;
    // Empty while the sign-up is pending, false when it failed or gave no user.
    std::optional<bool> signedUp;
    backends.value()->auth().createAccountWithEmail(
        sink,
        QStringLiteral("ann@example.com"),
        QStringLiteral("correct horse"),
        &context,
        [&](tc::Result<std::optional<tc::TunecrateFirebaseUser>> user) {
            signedUp = user && user.value().has_value();
        });
    if (!QTest::qWaitFor([&] { return signedUp.has_value(); }, 30'000) || !*signedUp ||
        !QTest::qWaitFor([] { return auth().currentUserReference().has_value(); }, 10'000)) {
        report("error", QStringLiteral("the sign-up did not succeed"));
        return 1;
    }
    if (!writeLibrary(large)) {
        report("error", QStringLiteral("the library could not be written"));
        return 1;
    }
    tc::PreferencesStore preferences(paths.preferencesFile());
    if (const auto set = preferences.setString(tc::prefkeys::kCurrentSelectedPlaylistDocID,
                                               QString::fromLatin1(kSelectedPlaylistId));
        !set.ok()) {
        report("error", QStringLiteral("the selected playlist could not be stored"));
        return 1;
    }
    // The backends are released before the report, so the measured time includes their release.
    backends.value().reset();
    report("seeded", QString::number(timer.elapsed()));
    return 0;
}

} // namespace main_screen_bench
