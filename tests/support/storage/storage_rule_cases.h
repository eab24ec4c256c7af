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
    // A write's size: a few bytes, exactly the upload limit, or one byte more
    // (each run puts in the limit it checks: the rules file's is 2 GiB).
    enum class Size { Small, AtLimit, OverLimit };

    const char* label;
    std::optional<QString> uid; // none: signed out
    QString path;
    storage_access::Access access;
    bool allowed;
    // A write's object.
    std::optional<QString> contentType = QStringLiteral("audio/mpeg");
    Size size = Size::Small;

    qint64 bytes(qint64 limit) const {
        return size == Size::Small ? 3 : size == Size::AtLimit ? limit : limit + 1;
    }
};

inline std::vector<StorageRuleCase> storageRuleCases() {
    using A = storage_access::Access;
    using S = StorageRuleCase::Size;
    const std::optional<QString> u1 = QStringLiteral("U1");
    const std::optional<QString> none;
    std::vector<StorageRuleCase> cases;
    const auto read =
        [&](const char* label, std::optional<QString> uid, const char* path, bool ok) {
            cases.push_back({label, uid, QString::fromUtf8(path), A::Read, ok});
        };
    const auto write = [&](const char* label,
                           std::optional<QString> uid,
                           const char* path,
                           bool ok,
                           std::optional<QString> type = QStringLiteral("audio/mpeg"),
                           S size = S::Small) {
        cases.push_back({label, uid, QString::fromUtf8(path), A::Write, ok, type, size});
    };
    const auto both =
        [&](const char* label, std::optional<QString> uid, const char* path, bool allowed) {
            read(label, uid, path, allowed);
            write(label, uid, path, allowed);
        };
    // Where: each user reads their own folder and stores in its uploads.
    both("own_upload", u1, "users/U1/uploads/1721901600000000_0.wav", true);
    both("own_upload_deeper", u1, "users/U1/uploads/a/b.mp3", true);
    read("own_folder_top", u1, "users/U1/notes.txt", true);
    write("own_folder_top", u1, "users/U1/notes.txt", false);
    read("own_deep", u1, "users/U1/a/b/c/d.mp3", true);
    write("own_deep", u1, "users/U1/a/b/c/d.mp3", false);
    read("uploads_folder_itself", u1, "users/U1/uploads", true); // an object so named
    write("uploads_folder_itself", u1, "users/U1/uploads", false);
    read("uploads_prefix", u1, "users/U1/uploads2/x.mp3", true);
    write("uploads_prefix", u1, "users/U1/uploads2/x.mp3", false);
    both("other_user", u1, "users/U2/uploads/1_0.wav", false);
    both("uid_prefix", u1, "users/U12/uploads/1_0.wav", false);
    both("uid_extended", QStringLiteral("U12"), "users/U1/uploads/1_0.wav", false);
    both("uid_case", u1, "users/u1/uploads/1_0.wav", false);
    both("folder_itself", u1, "users/U1", false);
    both("users_root", u1, "users", false);
    both("collection_case", u1, "Users/U1/uploads/1_0.wav", false);
    both("outside_users", u1, "uploads/1_0.wav", false);
    both("uid_at_top", u1, "U1/uploads/1_0.wav", false);
    both("nested_users", u1, "public/users/U1/uploads/x.wav", false);
    both("signed_out_own_looking", none, "users/U1/uploads/1_0.wav", false);
    both("signed_out_elsewhere", none, "public/x.wav", false);
    both("unicode_uid", QStringLiteral("Zoë"), "users/Zoë/uploads/1_0.wav", true);
    both("unicode_uid_other", QStringLiteral("Zoë"), "users/Zoe/uploads/1_0.wav", false);
    // What: the audio types the app uploads, nothing else.
    const char* upload = "users/U1/uploads/1_0.x";
    write("type_wav", u1, upload, true, QStringLiteral("audio/x-wav"));
    write("type_aac", u1, upload, true, QStringLiteral("audio/x-aac"));
    write("type_flac", u1, upload, false, QStringLiteral("audio/flac"));
    write("type_html", u1, upload, false, QStringLiteral("text/html"));
    write("type_with_parameters", u1, upload, false, QStringLiteral("audio/mpeg; charset=x"));
    write("type_upper_case", u1, upload, false, QStringLiteral("AUDIO/MPEG"));
    write("type_none", u1, upload, false, std::nullopt);
    // How large: up to the limit.
    write("size_at_limit", u1, upload, true, QStringLiteral("audio/mpeg"), S::AtLimit);
    write("size_over_limit", u1, upload, false, QStringLiteral("audio/mpeg"), S::OverLimit);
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
