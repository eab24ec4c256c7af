#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <optional>
#include <utility>

namespace tc {

// Cost of one Argon2id password hash: passes over memLimitBytes of memory.
struct PasswordHashParams {
    unsigned long long opsLimit = 0;
    std::size_t memLimitBytes = 0;

    // What accounts are hashed with: libsodium's interactive limits (2 passes
    // over 64 MiB, about 140 ms on the project's machines), well above OWASP's
    // minimum for Argon2id.
    static PasswordHashParams production();
    // OWASP's minimum for Argon2id: 2 passes over 19 MiB.
    static PasswordHashParams owaspMinimum();
    // The cheapest Argon2id allows; for tests only, never for real accounts.
    static PasswordHashParams fastForTests();
};

// Hashes and verifies passwords with Argon2id (libsodium's crypto_pwhash_str).
// A hash is the self-describing "$argon2id$v=19$m=...,t=...,p=1$salt$hash"
// string with a random salt, so each hash of one password differs and
// verification reads the cost from the hash itself. Both operations are slow
// by design and block: call them off the UI thread. Thread-safe.
class PasswordHasher {
public:
    explicit PasswordHasher(PasswordHashParams params = PasswordHashParams::production());

    const PasswordHashParams& params() const { return m_params; }

    // The hash of password, or none when the memory for it cannot be had.
    std::optional<QByteArray> hash(QByteArrayView password) const;

    // Whether password matches a hash made by hash(); takes the same time for
    // every wrong password (constant-time comparison). A malformed hash matches nothing.
    static bool verify(const QByteArray& hash, QByteArrayView password);

private:
    PasswordHashParams m_params;
};

// A password or token in memory, overwritten with zeros when destroyed
// (best effort: copies made before it took the bytes are not reached).
class SecretBytes {
public:
    explicit SecretBytes(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    ~SecretBytes();
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    QByteArrayView view() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

} // namespace tc
