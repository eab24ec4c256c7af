/*
 * Covers hashing and verifying passwords: near misses, repeated hashes of one password, malformed
 * stored strings and the strength of the production parameters. Tests that don't look at cost use
 * the cheap fastForTests() parameters, while the last one runs a real production hash.
 */
#include "core/auth/password_hasher.h"

#include <gtest/gtest.h>

namespace tc {
namespace {

TEST(PasswordHasherTest, VerifiesOnlyTheHashedPassword) {
    const PasswordHasher hasher(PasswordHashParams::fastForTests());
    const auto hash = hasher.hash("correct horse");
    ASSERT_TRUE(hash);
    // verify() is static and gets nothing but the stored string, so salt and cost have to come
    // from that string, not from a hasher.
    EXPECT_TRUE(PasswordHasher::verify(*hash, "correct horse"));
    // Passwords are neither trimmed nor case-folded before hashing.
    EXPECT_FALSE(PasswordHasher::verify(*hash, "correct horse "));
    EXPECT_FALSE(PasswordHasher::verify(*hash, "Correct horse"));
    EXPECT_FALSE(PasswordHasher::verify(*hash, ""));
}

TEST(PasswordHasherTest, SaltsEveryHash) {
    const PasswordHasher hasher(PasswordHashParams::fastForTests());
    const auto first = hasher.hash("correct horse");
    const auto second = hasher.hash("correct horse");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_FALSE(first->contains("correct horse"));
}

TEST(PasswordHasherTest, MalformedHashMatchesNothing) {
    EXPECT_FALSE(PasswordHasher::verify(QByteArray(), ""));
    // A stored plain text must not match itself.
    EXPECT_FALSE(PasswordHasher::verify("correct horse", "correct horse"));
    EXPECT_FALSE(PasswordHasher::verify("$argon2id$v=19$m=8,t=1,p=1$garbage", "x"));
}

// Accounts must be hashed at least as strongly as OWASP's minimum for
// Argon2id (19 MiB, 2 passes), and the hash must say it was.
TEST(PasswordHasherTest, ProductionHashesMeetTheOwaspMinimum) {
    const PasswordHashParams production = PasswordHashParams::production();
    const PasswordHashParams owasp = PasswordHashParams::owaspMinimum();
    EXPECT_GE(production.memLimitBytes, owasp.memLimitBytes);
    EXPECT_GE(production.opsLimit, owasp.opsLimit);
    EXPECT_EQ(owasp.memLimitBytes, 19u * 1024 * 1024);
    EXPECT_EQ(owasp.opsLimit, 2u);

    const auto hash = PasswordHasher().hash("correct horse");
    ASSERT_TRUE(hash);
    // Argon2 writes m in KiB, so m=65536 is 64 MiB. Changing the production parameters means
    // changing this prefix too.
    EXPECT_TRUE(hash->startsWith("$argon2id$v=19$m=65536,t=2,p=1$")) << hash->constData();
}

} // namespace
} // namespace tc
