/*
 * Makes and checks Argon2id password strings through libsodium, and wipes secret bytes from
 * memory. A hasher is built with a cost, which hash() spends on each password; verify() is static
 * and takes no cost, since the stored string carries its own.
 */
#include "core/auth/password_hasher.h"

#include <sodium.h>
#include <stdexcept>

namespace tc {

PasswordHashParams PasswordHashParams::production() {
    return {crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE};
}

PasswordHashParams PasswordHashParams::owaspMinimum() {
    return {2, std::size_t{19} * 1024 * 1024};
}

PasswordHashParams PasswordHashParams::fastForTests() {
    return {crypto_pwhash_argon2id_OPSLIMIT_MIN, crypto_pwhash_argon2id_MEMLIMIT_MIN};
}

PasswordHasher::PasswordHasher(PasswordHashParams params) : m_params(params) {
    // sodium_init() returns 1 when the library is already initialised, so only a negative result
    // is an error and more hashers can be built later.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

std::optional<QByteArray> PasswordHasher::hash(QByteArrayView password) const {
    QByteArray out(crypto_pwhash_argon2id_STRBYTES, '\0');
    if (crypto_pwhash_argon2id_str(out.data(),
                                   password.data(),
                                   static_cast<unsigned long long>(password.size()),
                                   m_params.opsLimit,
                                   m_params.memLimitBytes) != 0)
        return std::nullopt;
    // The buffer has a fixed size and is padded with NULs. They must be cut off, because verify()
    // rejects a hash that contains one.
    out.truncate(static_cast<qsizetype>(qstrnlen(out.constData(), static_cast<uint>(out.size()))));
    return out;
}

bool PasswordHasher::verify(const QByteArray& hash, QByteArrayView password) {
    // crypto_pwhash_str_verify needs a NUL-terminated string; QByteArray has one.
    if (hash.isEmpty() || hash.contains('\0'))
        return false;
    return crypto_pwhash_argon2id_str_verify(hash.constData(),
                                             password.data(),
                                             static_cast<unsigned long long>(password.size())) == 0;
}

SecretBytes::~SecretBytes() {
    // A plain memset just before the memory is released could be optimised away; sodium_memzero is
    // not.
    if (!m_bytes.isEmpty())
        sodium_memzero(m_bytes.data(), static_cast<std::size_t>(m_bytes.size()));
}

} // namespace tc
