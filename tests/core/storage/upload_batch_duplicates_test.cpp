// The upload batch's duplicate check: a selection's matches are asked about
// once, "Skip" and "Upload anyway" for all of them, the uploads of files
// that match wait (or run beside the check on a local storage and are
// removed when skipped), the hash travels to the completion handler.

#include "core/storage/upload_batch.h"
#include "fake_object_storage.h"
#include "qt_printers.h"
#include "support/storage/scripted_file_picker.h"
#include "support/store/store_harness.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tc {
namespace {

using testing::FakeObjectStorage;
using testing::FakeUploadTask;
using testing::ScriptedFilePicker;
using testing::waitFor;

// Drives an UploadBatch against a fake storage whose uploads end when a test ends them, with a
// scripted picker and a stub duplicate check that answers through the event loop. pick() hands
// over the paths, starts a selection and waits until its checks have been asked for; tests then
// end uploads with succeedAll() and answer the questions gathered from duplicatesFound. The stub
// completion handler records path and origin and reports success at once, so m_calls shows which
// files got through and in what order. Check answers arrive later than the checks, so tests wait
// on the event loop before looking at questions.
UploadOrigin origin() {
    return UploadOrigin{UploadOwner{DocumentReference(QStringLiteral("users/U1"))},
                        QStringLiteral("P1")};
}

// The track path is built from the last path segment, so "/m/dup 3.wav" matches "tracks/T-dup
// 3.wav". The final 0 is the version, which text() leaves out.
DuplicateMatch matchFor(const QString& path) {
    return DuplicateMatch{QStringLiteral("tracks/T-") + path.section(QLatin1Char('/'), -1),
                          QStringLiteral("Take"),
                          QStringLiteral("Rehearsals"),
                          QStringLiteral("Live set"),
                          0};
}

// "Take 3.wav" and every 4th file of a batch are duplicates ("dup" in their
// names).
QStringList batchPaths(int count, int duplicateEvery) {
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        // With duplicateEvery 4, the indices 3, 7, 11 and so on are duplicates. With 0 there are
        // none, and the first operand keeps the modulo from dividing by zero.
        const bool dup = duplicateEvery > 0 && i % duplicateEvery == duplicateEvery - 1;
        paths << QStringLiteral("/m/%1 %2.wav")
                     .arg(dup ? QStringLiteral("dup") : QStringLiteral("take"))
                     .arg(i);
    }
    return paths;
}

struct HandlerCall {
    QString path;
    UploadOrigin origin;
};

// The batch is not built by the fixture itself, so a test can set m_storage.local first;
// makeBatch() has to run before pick(), which dereferences m_batch.
class UploadBatchDuplicatesTest : public ::testing::Test {
protected:
    void makeBatch() {
        m_batch = std::make_unique<UploadBatch>(m_storageOwner,
                                                m_picker,
                                                [this](const UploadedFileStruct& r,
                                                       const UploadOrigin& o,
                                                       std::function<void(Status)> done) {
                                                    m_calls.push_back({r.filePath(), o});
                                                    done(Done{});
                                                });
        m_batch->setDuplicateCheck([this](const SelectedFileStruct& file,
                                          const UploadOrigin&,
                                          std::function<void(DuplicateCheckResult)> answer) {
            // Counted when the check is asked for, not when it answers. pick() can therefore
            // return while answers are still queued.
            ++m_checks;
            DuplicateCheckResult result;
            result.contentHash = QStringLiteral("xxh128:") + file.filePath();
            if (file.filePath().contains(QStringLiteral("dup"))) {
                result.match = matchFor(file.filePath());
            }
            // The answer is posted rather than given inside the call, so the batch meets a check
            // that finishes later. The application is the context object, so destroying m_batch
            // does not drop an answer already queued.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [answer = std::move(answer), result] { answer(result); },
                Qt::QueuedConnection);
        });
        QObject::connect(m_batch.get(),
                         &UploadBatch::duplicatesFound,
                         m_batch.get(),
                         [this](int q) { m_questions.push_back(q); });
    }

    void pick(const QStringList& paths) {
        m_picker.answerPaths(paths);
        m_batch->selectAndUpload(origin());
        // m_checks is a running total, so the target is the earlier total plus this selection:
        // after a pick of 3 files, a pick of 1 waits for 4.
        ASSERT_TRUE(waitFor([&] { return m_checks == m_seenChecks + paths.size(); }));
        m_seenChecks = m_checks;
    }

    // Finishes every upload that is running.
    void succeedAll() {
        for (size_t i = 0; i < m_storage.puts.size(); ++i) {
            FakeUploadTask& task = m_storage.task(i);
            // Skipping ended and cancelled tasks lets a test call this again after more uploads
            // have started, without ending one twice.
            if (!task.isEnded() && !task.cancelled) {
                task.succeed(10);
            }
        }
    }

    QStringList calledPaths() const {
        QStringList paths;
        for (const auto& call : m_calls) {
            paths << call.path;
        }
        return paths;
    }

    QStringList putPaths() const {
        QStringList paths;
        for (const auto& put : m_storage.puts) {
            // Valid only for puts made from a file path, since localFile is dereferenced. The
            // order is that in which the storage received the puts.
            paths << *put.localFile;
        }
        return paths;
    }

    // The owner is declared before the reference because members are initialized in declaration
    // order and m_storage binds to the object it holds.
    std::shared_ptr<FakeObjectStorage> m_storageOwner = std::make_shared<FakeObjectStorage>();
    FakeObjectStorage& m_storage = *m_storageOwner;
    ScriptedFilePicker m_picker;
    std::unique_ptr<UploadBatch> m_batch;
    std::vector<HandlerCall> m_calls;
    std::vector<int> m_questions;
    int m_checks = 0;
    int m_seenChecks = 0;
};

struct AnswerCase {
    // Becomes the suffix of the generated test name, so it must be unique and made of characters
    // gtest accepts there.
    const char* name;
    bool localStorage;
    bool uploadAnyway;
};

class UploadBatchDuplicateAnswers : public UploadBatchDuplicatesTest,
                                    public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(UploadBatchDuplicateAnswers, ABatchOf20With5DuplicatesAsksOnce) {
    const AnswerCase& c = GetParam();
    m_storage.local = c.localStorage;
    makeBatch();
    const QStringList paths = batchPaths(20, 4);
    QStringList clear;
    QStringList dups;
    for (const QString& p : paths) {
        (p.contains(QStringLiteral("dup")) ? dups : clear) << p;
    }
    ASSERT_EQ(dups.size(), 5);
    pick(paths);
    ASSERT_TRUE(waitFor([&] { return !m_questions.empty(); }));
    // One more pass of the event loop gives a surplus question the chance to arrive before the
    // count is checked.
    QCoreApplication::processEvents();

    // One question for the five, each file showing its match.
    ASSERT_EQ(m_questions.size(), 1u);
    const int question = m_questions.front();
    EXPECT_EQ(m_batch->openDuplicateQuestions(), QList<int>{question});
    // 20 files with every 4th a duplicate give the indices 3, 7, 11, 15 and 19, which are
    // positions in the batch's list.
    EXPECT_EQ(m_batch->duplicateQuestionFiles(question), (QList<int>{3, 7, 11, 15, 19}));
    ASSERT_TRUE(m_batch->duplicateAt(3).has_value());
    EXPECT_EQ(m_batch->duplicateAt(3)->text(),
              QStringLiteral("Already in Live set › Rehearsals as Take"));
    EXPECT_EQ(m_batch->duplicateQuestionAt(3), question);
    EXPECT_FALSE(m_batch->duplicateAt(0).has_value());
    EXPECT_FALSE(m_batch->duplicateQuestionAt(0).has_value());

    // A local storage uploads beside the check; a remote one only what is
    // clear.
    EXPECT_EQ(putPaths(), c.localStorage ? paths : clear);
    // On a local storage this ends 20 uploads, yet 15 handlers run: the five duplicates have been
    // stored but are held back until the question is answered.
    succeedAll();
    ASSERT_TRUE(waitFor([&] { return m_calls.size() == 15u; }));
    EXPECT_EQ(calledPaths(), clear) << "the clear files do not wait for the answer";
    EXPECT_TRUE(m_batch->isUploading());

    m_batch->answerDuplicates(question, c.uploadAnyway);
    EXPECT_TRUE(m_batch->openDuplicateQuestions().isEmpty());
    if (c.uploadAnyway) {
        if (!c.localStorage) {
            ASSERT_TRUE(waitFor([&] { return m_storage.puts.size() == 20u; }));
            // On the remote storage the duplicates are put only after the answer, so they follow
            // the 15 clear files. On a local one they were put earlier, and there is nothing new
            // to wait for.
            EXPECT_EQ(putPaths().mid(15), dups);
        }
        succeedAll();
        ASSERT_TRUE(waitFor([&] { return m_calls.size() == 20u; }));
        EXPECT_EQ(calledPaths().mid(15), dups);
        EXPECT_EQ(m_batch->skippedFilesCount(), 0);
        EXPECT_TRUE(m_storage.deleted.empty());
    } else {
        ASSERT_TRUE(waitFor([&] { return !m_batch->isUploading(); }));
        EXPECT_EQ(m_batch->skippedFilesCount(), 5);
        EXPECT_TRUE(m_batch->isSkippedAt(3));
        EXPECT_FALSE(m_batch->isSkippedAt(0));
        // Skipping starts no further puts: a local storage had received all 20 beforehand, a
        // remote one just the 15 clear files.
        EXPECT_EQ(m_storage.puts.size(), c.localStorage ? 20u : 15u);
        // What a local storage stored for them goes again.
        QStringList deleted;
        for (const QString& d : m_storage.deleted) {
            deleted << d;
        }
        if (c.localStorage) {
            ASSERT_TRUE(waitFor([&] { return m_storage.deleted.size() == 5u; }));
            // Local puts follow the pick order, so put 3 belongs to the first duplicate and is the
            // first one removed.
            EXPECT_EQ(m_storage.deleted.front(), m_storage.puts[3].path);
        } else {
            EXPECT_TRUE(deleted.isEmpty());
        }
    }
    ASSERT_TRUE(waitFor([&] { return !m_batch->isUploading(); }));
    EXPECT_EQ(m_calls.size(), c.uploadAnyway ? 20u : 15u);
    EXPECT_EQ(m_questions.size(), 1u);
    // The track made for a file keeps its content hash.
    EXPECT_EQ(m_calls.front().origin.contentHash, QStringLiteral("xxh128:") + paths.front());
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         UploadBatchDuplicateAnswers,
                         ::testing::Values(AnswerCase{"RemoteSkip", false, false},
                                           AnswerCase{"RemoteUploadAnyway", false, true},
                                           AnswerCase{"LocalSkip", true, false},
                                           AnswerCase{"LocalUploadAnyway", true, true}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(UploadBatchDuplicatesTest, EachSelectionAsksItsOwnQuestionAndACleanOneAsksNone) {
    makeBatch();
    pick(batchPaths(3, 0));
    ASSERT_TRUE(waitFor([&] { return m_storage.puts.size() == 3u; }));
    succeedAll();
    ASSERT_TRUE(waitFor([&] { return m_calls.size() == 3u; }));
    EXPECT_TRUE(m_questions.empty());

    pick({QStringLiteral("/m/dup a.wav")});
    pick({QStringLiteral("/m/dup b.wav"), QStringLiteral("/m/take c.wav")});
    ASSERT_TRUE(waitFor([&] { return m_questions.size() == 2u; }));
    // Indices run on across selections: the clean one took 0 to 2, so "dup a" is 3, "dup b" is 4
    // and "take c" is 5.
    EXPECT_EQ(m_batch->duplicateQuestionFiles(m_questions[0]), QList<int>{3});
    EXPECT_EQ(m_batch->duplicateQuestionFiles(m_questions[1]), QList<int>{4});
    m_batch->answerDuplicates(m_questions[1], false);
    m_batch->answerDuplicates(m_questions[1], true); // answered already: ignored
    // Answering the second question leaves the first one open, and its file is not skipped.
    EXPECT_EQ(m_batch->openDuplicateQuestions(), QList<int>{m_questions[0]});
    EXPECT_TRUE(m_batch->isSkippedAt(4));
    EXPECT_FALSE(m_batch->isSkippedAt(3));
}

TEST_F(UploadBatchDuplicatesTest, ADestroyedBatchSkipsTheFilesThatWaitForAnAnswer) {
    makeBatch();
    pick({QStringLiteral("/m/dup a.wav"), QStringLiteral("/m/take b.wav")});
    ASSERT_TRUE(waitFor([&] { return m_questions.size() == 1u; }));
    // The question is still open here, so nobody can answer it any more. The clear file's upload
    // must go on and reach its handler without the batch object.
    m_batch.reset();
    succeedAll();
    ASSERT_TRUE(waitFor([&] { return m_calls.size() == 1u; }));
    // Proving that nothing more happens needs extra passes, so that a late put or handler call
    // would show up in the checks below.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(calledPaths(), QStringList{QStringLiteral("/m/take b.wav")});
    EXPECT_EQ(m_storage.puts.size(), 1u) << "the duplicate was never uploaded";
}

TEST(DuplicateMatchText, LeavesOutWhatCannotBeRead) {
    struct Case {
        QString set;
        QString playlist;
        qint64 version;
        QString text;
    };
    // The markup characters check that text() returns the title as it is, without escaping.
    const QString track = QStringLiteral("Intro <b>");
    for (const Case& c : {
             Case{QStringLiteral("Live"),
                  QStringLiteral("Gig"),
                  0,
                  QStringLiteral("Already in Live › Gig as Intro <b>")},
             Case{QStringLiteral("Live"),
                  QStringLiteral("Gig"),
                  2,
                  QStringLiteral("Already in Live › Gig as Intro <b> (v2)")},
             Case{QString(),
                  QStringLiteral("Gig"),
                  0,
                  QStringLiteral("Already in Gig as Intro <b>")},
             Case{QString(), QString(), 0, QStringLiteral("Already in your library as Intro <b>")},
         }) {
        // The playlist comes before the set in the struct, although text() shows the set first.
        // Swapping the two would still compile, as both are strings.
        const DuplicateMatch match{
            QStringLiteral("tracks/T1"), track, c.playlist, c.set, c.version};
        EXPECT_EQ(match.text(), c.text);
    }
}

} // namespace
} // namespace tc
