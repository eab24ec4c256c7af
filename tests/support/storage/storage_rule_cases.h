/*
 * Builds a table of object paths, each with the user asking and the answer expected, for
 * parameterised tests. A path is allowed when it lies below the signed-in user's own folder, such
 * as users/U1/ for U1, and refused otherwise. Each path is tried as a read and as a write, with
 * the same answer for both. The two functions at the end give a case its printed form and its test
 * name.
 */
#pragma once

#include "core/storage/storage_access.h"

#include <QString>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tc::testing {

// One access of the object storage and whether the rules allow it. The same
// table runs against the embedded storage's checks and against
// deploy/storage.rules, which keeps the two in step.
struct StorageRuleCase {
    // Must be unique in the table: with _read or _write added it becomes the test's name.
    const char* label;
    std::optional<QString> uid; // none: signed out
    QString path;
    storage_access::Access access;
    bool allowed;
};

inline std::vector<StorageRuleCase> storageRuleCases() {
    using A = storage_access::Access;
    const std::optional<QString> u1 = QStringLiteral("U1");
    const std::optional<QString> none;
    std::vector<StorageRuleCase> cases;
    const auto both =
        [&](const char* label, std::optional<QString> uid, const char* path, bool allowed) {
            const QString p = QString::fromUtf8(path);
            cases.push_back({label, uid, p, A::Read, allowed});
            cases.push_back({label, uid, p, A::Write, allowed});
        };
    both("own_upload", u1, "users/U1/uploads/1721901600000000_0.wav", true);
    both("own_folder_top", u1, "users/U1/notes.txt", true);
    both("own_deep", u1, "users/U1/a/b/c/d.mp3", true);
    both("other_user", u1, "users/U2/uploads/1_0.wav", false);
    // U1 is a prefix of U12, so comparing the path's start without the closing slash would wrongly
    // match here.
    both("uid_prefix", u1, "users/U12/uploads/1_0.wav", false);
    both("uid_extended", QStringLiteral("U12"), "users/U1/uploads/1_0.wav", false);
    both("uid_case", u1, "users/u1/uploads/1_0.wav", false);
    // The folder's own path has nothing below it, so even its owner is refused.
    both("folder_itself", u1, "users/U1", false);
    both("users_root", u1, "users", false);
    both("collection_case", u1, "Users/U1/uploads/1_0.wav", false);
    both("outside_users", u1, "uploads/1_0.wav", false);
    both("uid_at_top", u1, "U1/uploads/1_0.wav", false);
    both("nested_users", u1, "public/users/U1/x.wav", false);
    both("signed_out_own_looking", none, "users/U1/uploads/1_0.wav", false);
    both("signed_out_elsewhere", none, "public/x.wav", false);
    both("unicode_uid", QStringLiteral("Zoë"), "users/Zoë/uploads/1_0.wav", true);
    both("unicode_uid_other", QStringLiteral("Zoë"), "users/Zoe/uploads/1_0.wav", false);
    return cases;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StorageRuleCase.
inline void PrintTo(const StorageRuleCase& c, std::ostream* os) {
    *os << (c.uid ? c.uid->toStdString() : std::string("<signed out>")) << " "
        << (c.access == storage_access::Access::Read ? "reads " : "writes ")
        << c.path.toStdString();
}

// "own_upload_read": the case's name in a parameterised test.
inline std::string storageRuleCaseName(const ::testing::TestParamInfo<StorageRuleCase>& info) {
    return std::string(info.param.label) +
           (info.param.access == storage_access::Access::Read ? "_read" : "_write");
}

} // namespace tc::testing
