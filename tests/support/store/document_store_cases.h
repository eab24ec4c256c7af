#pragma once

#include "support/store/store_harness.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tc::testing {

// A DocumentStore implementation under test. create() makes a fresh, empty
// store (files, if any, under dir) that asks uid() for the signed-in user.
struct StoreFactory {
    std::string name;
    std::function<std::unique_ptr<DocumentStore>(const QString& dir,
                                                 std::function<std::optional<QString>()> uid)>
        create;
    // How long settle() waits after its round trip, for stores whose live
    // streams are fed from elsewhere (0 for the embedded store).
    int quietMs = 0;
};

// One behaviour that every DocumentStore must show. run() gets a harness on a
// fresh store with nobody signed in.
struct StoreCase {
    std::string name;
    std::function<void(StoreHarness&)> run;
};

// The table of store cases: filters, order, limit, reads, dotted updates,
// transforms, batches, live deliveries, access rules.
std::vector<StoreCase> documentStoreCases();

// The access rules: included in documentStoreCases().
std::vector<StoreCase> documentRuleCases();

// The limits on one document (nesting depth, field count, size): included in
// documentStoreCases().
std::vector<StoreCase> documentLimitCases();

// The parameterised suite: instantiate it once per implementation,
//
//   TEST_P(DocumentStoreCases, Behaves) { runCase(); }
//   INSTANTIATE_TEST_SUITE_P(Embedded, DocumentStoreCases,
//       ::testing::Combine(::testing::Values(myFactory()),
//                          ::testing::ValuesIn(documentStoreCases())),
//       DocumentStoreCases::name);
class DocumentStoreCases : public ::testing::TestWithParam<std::tuple<StoreFactory, StoreCase>> {
public:
    static std::string name(const ::testing::TestParamInfo<ParamType>& info);

protected:
    void SetUp() override;
    void TearDown() override;
    void runCase();

    QTemporaryDir m_dir;
    StoreHarness m_harness;
    std::unique_ptr<DocumentStore> m_store;
};

} // namespace tc::testing
