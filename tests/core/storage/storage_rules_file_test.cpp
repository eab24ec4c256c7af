// deploy/storage.rules, read and evaluated, answers every case of the table
// that the embedded storage's checks answer, so the two stay in step.

#include "qt_printers.h"
#include "storage_rules_evaluator.h"
#include "support/storage/storage_rule_cases.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace tc {
namespace {

using testing::StorageRuleCase;
using testing::StorageRules;

// The rules file of the checkout this test was built from: the first
// deploy/storage.rules above the test executable (the build folder lies
// inside the checkout).
QString rulesFilePath() {
    // Climbs from the executable's folder until deploy/storage.rules exists below the current one,
    // so the nearest file wins. applicationDirPath() needs a QCoreApplication to exist by now.
    // cdUp() is false at the root of the file system, which ends the loop.
    QDir dir(QCoreApplication::applicationDirPath());
    do {
        if (dir.exists(QStringLiteral("deploy/storage.rules"))) {
            return dir.filePath(QStringLiteral("deploy/storage.rules"));
        }
    } while (dir.cdUp());
    // Nothing found: the relative path is tried against the working directory, and if that fails
    // too, the load error names it.
    return QStringLiteral("deploy/storage.rules");
}

// An unreadable file and a text that does not parse both come back as an Error, whose message
// tells the test which it was.
Result<StorageRules> loadDeployedRules() {
    QFile file(rulesFilePath());
    if (!file.open(QIODevice::ReadOnly)) {
        return Error{ErrorCode::NotFound, QStringLiteral("cannot read ") + file.fileName()};
    }
    return StorageRules::parse(QString::fromUtf8(file.readAll()));
}

// Holds no state of its own; each row of the case table runs as a separate test, so a mismatch is
// reported by row.
class DeployedStorageRules : public ::testing::TestWithParam<StorageRuleCase> {};

// A put may create or replace an object, so a write is both; a read is a get.
TEST_P(DeployedStorageRules, AnswerAsTheEmbeddedChecks) {
    // Static, so the file is read and parsed once per process, when the first case runs. A failure
    // is kept as well, and each case then stops at the assertion below before it uses rules.
    static const Result<StorageRules> rules = loadDeployedRules();
    ASSERT_TRUE(rules.ok()) << "deploy/storage.rules: " << rules.error().message.toStdString();
    const StorageRuleCase& c = GetParam();
    const bool read = c.access == storage_access::Access::Read;
    const QStringList methods =
        read ? QStringList{QStringLiteral("get")}
             : QStringList{QStringLiteral("create"), QStringLiteral("update")};
    // A write stores the case's object; the limit is the embedded storage's
    // default, which must be the file's.
    const std::optional<StorageRules::Resource> resource =
        read ? std::nullopt
             : std::optional<StorageRules::Resource>(
                   {c.bytes(storage_access::defaultMaxUploadBytes), c.contentType});
    // Both write methods have to give the table's answer; an allow for create alone would fail on
    // update.
    for (const QString& method : methods) {
        EXPECT_EQ(rules->allows(c.uid, method, c.path, resource), c.allowed)
            << method.toStdString() << " " << c.path.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Table,
                         DeployedStorageRules,
                         ::testing::ValuesIn(testing::storageRuleCases()),
                         testing::storageRuleCaseName);

// The reader itself: it refuses what it cannot evaluate, so an edit of the
// file it does not follow fails the test above instead of passing unchecked.
TEST(StorageRulesReader, RefusesWhatItCannotEvaluate) {
    // Each text breaks a different rule of the reader. The lone "<" is stopped by the tokenizer,
    // the rest by the parser; in unclosed the tokens run out before the closing brace.
    const std::vector<std::pair<const char*, QString>> cases{
        {"version_1", QStringLiteral("rules_version = '1'; service firebase.storage {}")},
        {"other_service", QStringLiteral("rules_version = '2'; service cloud.firestore {}")},
        {"unknown_condition",
         QStringLiteral("rules_version = '2'; service firebase.storage { match /b/{b}/o { "
                        "match /{all=**} { allow read: if request.resource.size < 100; } } }")},
        {"unknown_method",
         QStringLiteral("rules_version = '2'; service firebase.storage { match /b/{b}/o { "
                        "match /{all=**} { allow peek: if true; } } }")},
        {"wildcard_not_last",
         QStringLiteral("rules_version = '2'; service firebase.storage { match /b/{b}/o { "
                        "match /{all=**}/x { allow read: if true; } } }")},
        {"unclosed", QStringLiteral("rules_version = '2'; service firebase.storage {")},
    };
    for (const auto& [label, text] : cases) {
        EXPECT_FALSE(StorageRules::parse(text).ok()) << label;
    }
}

// One small file serves all the queries: open matches at any depth, own takes one more segment,
// and mine takes two and calls a function.
TEST(StorageRulesReader, EvaluatesWildcardsMethodsAndFailingExpressions) {
    const auto rules = StorageRules::parse(QStringLiteral(R"(rules_version = '2';
        service firebase.storage {
          match /b/{bucket}/o {
            function isUser(uid) { return request.auth != null && request.auth.uid == uid; }
            match /open/{all=**} { allow get: if true; }
            match /own/{uid} { allow write: if request.auth.uid == uid || false; }
            match /mine/{uid}/{name} { allow read: if (isUser(uid)); }
          }
        })"));
    ASSERT_TRUE(rules.ok()) << rules.error().message.toStdString();
    const std::optional<QString> u1 = QStringLiteral("U1");
    // {all=**} also matches zero segments, so open itself is covered.
    EXPECT_TRUE(rules->allows(std::nullopt, QStringLiteral("get"), QStringLiteral("open")));
    EXPECT_TRUE(rules->allows(std::nullopt, QStringLiteral("get"), QStringLiteral("open/a/b")));
    // An allow for get does not extend to list; read would cover both.
    EXPECT_FALSE(rules->allows(u1, QStringLiteral("list"), QStringLiteral("open/a")));
    // write covers update, and {uid} is bound to U1, which equals the caller's id.
    EXPECT_TRUE(rules->allows(u1, QStringLiteral("update"), QStringLiteral("own/U1")));
    EXPECT_FALSE(rules->allows(u1, QStringLiteral("get"), QStringLiteral("own/U1")));
    EXPECT_FALSE(rules->allows(std::nullopt, QStringLiteral("create"), QStringLiteral("own/U1")))
        << "request.auth.uid while signed out fails, which denies";
    EXPECT_TRUE(rules->allows(u1, QStringLiteral("list"), QStringLiteral("mine/U1/x")));
    // One segment too many: {uid} takes U1, {name} takes x, and y is left over.
    EXPECT_FALSE(rules->allows(u1, QStringLiteral("get"), QStringLiteral("mine/U1/x/y")));
    EXPECT_FALSE(rules->allows(u1, QStringLiteral("get"), QStringLiteral("elsewhere")));
}

TEST(StorageRulesReader, EvaluatesWhatAWriteStores) {
    const auto rules = StorageRules::parse(QStringLiteral(R"(rules_version = '2';
        service firebase.storage {
          match /b/{bucket}/o {
            function small() {
              return request.resource.size <= 10 && request.resource.contentType in ['a/b', 'c/d'];
            }
            match /up/{name} { allow write, read: if small(); }
          }
        })"));
    ASSERT_TRUE(rules.ok()) << rules.error().message.toStdString();
    const std::optional<QString> u1 = QStringLiteral("U1");
    const QString path = QStringLiteral("up/x");
    // Asks for a create by U1 at up/x, so that the checks using it differ in size and type alone.
    const auto put = [&](qint64 size, std::optional<QString> type) {
        return rules->allows(
            u1, QStringLiteral("create"), path, StorageRules::Resource{size, type});
    };
    // 10 is the limit itself and passes, as <= includes it; 11 does not.
    EXPECT_TRUE(put(10, QStringLiteral("c/d")));
    EXPECT_FALSE(put(11, QStringLiteral("c/d")));
    // The size fits, so the type decides: the list holds a/b, and a longer text that begins with
    // it is no match.
    EXPECT_FALSE(put(1, QStringLiteral("a/bc")));
    EXPECT_FALSE(put(1, std::nullopt));
    EXPECT_FALSE(rules->allows(u1, QStringLiteral("get"), path))
        << "a read has no request.resource, which denies";
    EXPECT_FALSE(
        StorageRules::parse(QStringLiteral("rules_version = '2'; service firebase.storage { match "
                                           "/b/{b}/o { match /{all=**} { allow write: if "
                                           "request.resource.size <= big; } } }"))
            .ok())
        << "a limit that is not a number";
}

} // namespace
} // namespace tc
