/*
 * Runs each of the cases from documentStoreCases() against the embedded store. The factory opens a
 * store on tunecrate.db inside the folder the case gives it, and the suite combines that single
 * factory with the cases.
 */
#include "core/store/embedded_document_store.h"
#include "support/store/document_store_cases.h"

namespace tc::testing {
namespace {

StoreFactory embeddedStore() {
    return {"Embedded",
            [](const QString& dir,
               std::function<std::optional<QString>()> uid) -> std::unique_ptr<DocumentStore> {
                auto store = EmbeddedDocumentStore::open(dir + QStringLiteral("/tunecrate.db"),
                                                         std::move(uid));
                // The error is reported here because the null pointer returned below can't tell
                // the caller why opening failed.
                if (!store) {
                    ADD_FAILURE() << store.error().toString().toStdString();
                    return nullptr;
                }
                return std::move(store).value();
            },
            0};
}

TEST_P(DocumentStoreCases, Behaves) {
    runCase();
}

INSTANTIATE_TEST_SUITE_P(Store,
                         DocumentStoreCases,
                         ::testing::Combine(::testing::Values(embeddedStore()),
                                            ::testing::ValuesIn(documentStoreCases())),
                         DocumentStoreCases::name);

} // namespace
} // namespace tc::testing
