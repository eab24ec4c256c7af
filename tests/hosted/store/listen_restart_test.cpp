#include "hosted/store/hosted_document_store.h"
#include "listen_test_support.h"
#include "support/firestore_emulator_process.h"
#include "support/fixed_token_source.h"
#include "support/store/store_harness.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>

namespace tc::hosted {
namespace {

using testing::collectionQuery;
using testing::EmulatorDocs;
using testing::FirestoreEmulatorProcess;
using testing::FixedTokenSource;
using testing::integerValue;
using testing::waitFor;

constexpr int kQuietMs = 1500;
const QString kProject = QStringLiteral("demo-tunecrate-restart");

// A set as delivered, for comparing deliveries: name → update time.
std::map<QString, QString> stamps(const Result<std::vector<QJsonObject>>& set) {
    std::map<QString, QString> out;
    if (set.ok()) {
        for (const QJsonObject& doc : set.value())
            out[doc.value(QStringLiteral("name")).toString()] =
                doc.value(QStringLiteral("updateTime")).toString();
    }
    return out;
}

// An emulator of the test's own that it stops and starts again on the same
// port, with three live targets open on one stream: two queries and a
// document.
class ListenRestartTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!FirestoreEmulatorProcess::available())
            GTEST_SKIP()
                << "The Firestore emulator is not installed (see scripts/hosted-emulators.sh).";
        ASSERT_TRUE(emulator.start());
        docs.emplace(emulator.host(), kProject);
        ASSERT_TRUE(
            docs->commit({{QStringLiteral("a/a1"), {{QStringLiteral("n"), integerValue(1)}}},
                          {QStringLiteral("a/a2"), {{QStringLiteral("n"), integerValue(1)}}},
                          {QStringLiteral("b/b1"), {{QStringLiteral("n"), integerValue(1)}}},
                          {QStringLiteral("c/c1"), {{QStringLiteral("n"), integerValue(1)}}}}));
        stream = std::make_unique<ListenStream>(emulatorConfig(emulator.host(), kProject), tokens);
        stream->add({docs->documentsRoot(), collectionQuery(QStringLiteral("a")), {}},
                    &live[0].context,
                    live[0].callback());
        stream->add({docs->documentsRoot(), collectionQuery(QStringLiteral("b")), {}},
                    &live[1].context,
                    live[1].callback());
        stream->add(
            {{}, {}, docs->name(QStringLiteral("c/c1"))}, &live[2].context, live[2].callback());
        ASSERT_TRUE(waitFor(
            [&] {
                return counts() == std::array<std::size_t, 3>{1, 1, 1};
            },
            20000));
    }

    // Every delivery of every target, for a failure's message.
    std::string describe() const {
        QStringList out;
        for (const Deliveries& d : live) {
            QStringList sets;
            for (std::size_t i = 0; i < d.count(); ++i)
                sets << QLatin1Char('{') + d.ids(i).join(QLatin1Char(',')) + QLatin1Char('}');
            out << sets.join(QLatin1Char(' '));
        }
        return out.join(QStringLiteral(" | ")).toStdString();
    }

    std::array<std::size_t, 3> counts() const {
        return {live[0].count(), live[1].count(), live[2].count()};
    }

    // No target delivered the same set twice in a row.
    void expectNoRepeats() const {
        for (const Deliveries& d : live) {
            for (std::size_t i = 1; i < d.count(); ++i)
                EXPECT_NE(stamps(d.all[i]), stamps(d.all[i - 1])) << "delivery " << i << " repeats";
        }
    }

    FirestoreEmulatorProcess emulator;
    std::optional<EmulatorDocs> docs;
    FixedTokenSource tokens{QStringLiteral("owner")};
    std::unique_ptr<ListenStream> stream;
    std::array<Deliveries, 3> live;
};

TEST_F(ListenRestartTest, AfterARestartThatLostTheDataTargetsResumeWithThePostRestartState) {
    emulator.stop();
    waitFor([] { return false; }, 500); // the stream notices and backs off

    // A write made during the outage fails, saying so: nothing is queued
    // silently to turn up later.
    QNetworkAccessManager network;
    HostedDocumentStore writer(emulatorConfig(emulator.host(), kProject), tokens, network);
    writer.setRetryPolicy({50, 100, 100, 2, 2}); // gives up after two quick tries
    std::optional<Status> written;
    QObject context;
    writer.set(DocumentReference(QStringLiteral("a/during")),
               {{QStringLiteral("n"), Value(1)}},
               &context,
               [&](Status s) { written = s; });
    ASSERT_TRUE(waitFor([&] { return written.has_value(); }, 20000));
    ASSERT_FALSE(written->ok());
    EXPECT_EQ(written->error().code, ErrorCode::Unavailable);

    ASSERT_TRUE(emulator.start());
    ASSERT_TRUE(docs->commit({{QStringLiteral("a/a1"), {{QStringLiteral("n"), integerValue(2)}}},
                              {QStringLiteral("a/a3"), {{QStringLiteral("n"), integerValue(1)}}},
                              {QStringLiteral("b/b1"), {{QStringLiteral("n"), integerValue(1)}}}}));

    const std::array<QStringList, 3> expected = {
        QStringList{QStringLiteral("a1"), QStringLiteral("a3")},
        QStringList{QStringLiteral("b1")},
        QStringList{}};
    ASSERT_TRUE(waitFor(
        [&] {
            for (std::size_t i = 0; i < 3; ++i) {
                if (live[i].count() < 2 || live[i].lastIds() != expected[i])
                    return false;
            }
            return true;
        },
        60000))
        << describe();
    waitFor([] { return false; }, kQuietMs);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(describe());
        EXPECT_EQ(live[i].lastIds(), expected[i]);
        // The stream may have come back before the commit (then it delivered
        // the empty database first), and the emulator may deliver a commit in
        // parts; but nothing from before the restart comes back.
        for (std::size_t d = 1; d < live[i].count(); ++d) {
            for (const QString& id : live[i].ids(d))
                EXPECT_TRUE(expected[i].contains(id)) << id.toStdString();
        }
    }
    expectNoRepeats();

    // The re-added targets keep following changes, each once.
    const auto before = counts();
    ASSERT_TRUE(docs->set(QStringLiteral("a/a4"), {{QStringLiteral("n"), integerValue(1)}}));
    ASSERT_TRUE(waitFor([&] { return live[0].count() == before[0] + 1; }, 10000));
    waitFor([] { return false; }, kQuietMs);
    EXPECT_EQ(counts(), (std::array<std::size_t, 3>{before[0] + 1, before[1], before[2]}));
    EXPECT_EQ(live[0].lastIds(),
              (QStringList{QStringLiteral("a1"), QStringLiteral("a3"), QStringLiteral("a4")}));
}

// The emulator exports on request and seeds a new run from the export (its
// --export-on-exit does not run on SIGTERM); the seeded documents carry new
// update times, so each target delivers its unchanged fields once more.
TEST_F(ListenRestartTest, AfterARestartWithTheDataKeptEachTargetDeliversOnceMoreAndLosesNothing) {
    QTemporaryDir exportDir;
    ASSERT_TRUE(exportDir.isValid());
    const QString metadata = docs->exportTo(exportDir.path());
    ASSERT_FALSE(metadata.isEmpty());
    std::array<std::vector<QJsonObject>, 3> before;
    for (std::size_t i = 0; i < 3; ++i)
        before[i] = live[i].all.back().value();

    emulator.stop();
    waitFor([] { return false; }, 500);
    ASSERT_TRUE(emulator.start({QStringLiteral("--seed_from_export=%1").arg(metadata)}));
    ASSERT_TRUE(waitFor([&] { return counts() == std::array<std::size_t, 3>{2, 2, 2}; }, 60000));
    waitFor([] { return false; }, kQuietMs);
    EXPECT_EQ(counts(), (std::array<std::size_t, 3>{2, 2, 2}));
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(live[i].all[1].ok());
        const auto fieldsByName = [](const std::vector<QJsonObject>& set) {
            std::map<QString, QJsonValue> out;
            for (const QJsonObject& doc : set)
                out[doc.value(QStringLiteral("name")).toString()] =
                    doc.value(QStringLiteral("fields"));
            return out;
        };
        EXPECT_EQ(fieldsByName(live[i].all[1].value()), fieldsByName(before[i]));
    }

    ASSERT_TRUE(docs->set(QStringLiteral("c/c1"), {{QStringLiteral("n"), integerValue(2)}}));
    ASSERT_TRUE(waitFor([&] { return live[2].count() == 3; }, 10000));
    waitFor([] { return false; }, kQuietMs);
    EXPECT_EQ(counts(), (std::array<std::size_t, 3>{2, 2, 3}));
}

} // namespace
} // namespace tc::hosted
