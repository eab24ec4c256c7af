#pragma once

#include "core/store/document_store.h"
#include "core/store/embedded_document_store.h"
#include "support/log_capture.h"
#include "support/store/store_case_library.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace tc::records_test {

// Runs the event loop until pred() holds or timeoutMs passes; true if it held.
inline bool waitFor(const std::function<bool()>& pred, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0.
    while (!pred()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // The 10 ms limit brings control back to the condition even when events keep coming.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Lets queued deliveries arrive for a while (to show that nothing comes).
inline void spin(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

using test::LogCapture;

// An embedded store on a fresh database file, with "U1" signed in.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // The callback shares ownership of the uid and reads it under the lock at each call, so
        // signIn affects an open store.
        auto opened =
            EmbeddedDocumentStore::open(m_dir.filePath(QStringLiteral("test.db")), [uid = m_uid] {
                QMutexLocker lock(&uid->mutex);
                return uid->value;
            });
        ASSERT_TRUE(opened.ok()) << opened.error().toString().toStdString();
        m_store = std::move(opened).value();
        m_context = std::make_unique<QObject>();
    }

    void TearDown() override {
        // Destroys the callbacks' receiver before the store.
        m_context.reset();
        m_store.reset();
    }

    DocumentStore& store() { return *m_store; }
    QObject* context() { return m_context.get(); }

    void signIn(const QString& uid) {
        QMutexLocker lock(&m_uid->mutex);
        m_uid->value = uid;
    }

    Status commit(WriteBatch batch) {
        std::optional<Status> status;
        m_store->commit(std::move(batch), context(), [&](Status s) { status = std::move(s); });
        if (!waitFor([&] { return status.has_value(); })) {
            return Error{ErrorCode::Unknown, QStringLiteral("the store did not answer in time")};
        }
        return *status;
    }
    // The playlist `playlist` and a set of its own, U1's (and `members`'):
    // the rules make a track only in a playlist its maker may write.
    Status addPlaylist(const QString& playlist = QStringLiteral("playlists/P1"),
                       QStringList members = {QStringLiteral("U1")}) {
        WriteBatch batch;
        testing::library::addPlaylist(batch, playlist, QStringLiteral("U1"), std::move(members));
        return commit(std::move(batch));
    }

    // Puts a document in place as older code or an administrator wrote it,
    // past the access rules (which would refuse its mistyped fields now).
    Status setUnchecked(const DocumentReference& reference, ValueMap data) {
        EmbeddedDocumentStore::Options unchecked;
        unchecked.enforceRules = false;
        auto other = EmbeddedDocumentStore::open(
            m_dir.filePath(QStringLiteral("test.db")), [] { return std::nullopt; }, unchecked);
        if (!other) {
            return other.error();
        }
        std::optional<Status> status;
        WriteBatch batch;
        batch.set(reference, std::move(data));
        (*other)->commit(std::move(batch), context(), [&](Status s) { status = std::move(s); });
        if (!waitFor([&] { return status.has_value(); })) {
            return Error{ErrorCode::Unknown, QStringLiteral("the store did not answer in time")};
        }
        return *status;
    }

    Status set(const DocumentReference& reference, ValueMap data) {
        WriteBatch batch;
        batch.set(reference, std::move(data));
        return commit(std::move(batch));
    }

    Result<QuerySnapshot> query(const Query& q) {
        std::optional<Result<QuerySnapshot>> result;
        m_store->runQuery(q, context(), [&](Result<QuerySnapshot> r) { result = std::move(r); });
        if (!waitFor([&] { return result.has_value(); })) {
            return Error{ErrorCode::Unknown, QStringLiteral("the store did not answer in time")};
        }
        return std::move(*result);
    }

private:
    struct Uid {
        QMutex mutex;
        std::optional<QString> value = QStringLiteral("U1");
    };
    std::shared_ptr<Uid> m_uid = std::make_shared<Uid>();
    // Outlives the store declared below it, so the files are removed after the database is closed.
    QTemporaryDir m_dir;
    std::unique_ptr<EmbeddedDocumentStore> m_store;
    std::unique_ptr<QObject> m_context;
};

} // namespace tc::records_test
