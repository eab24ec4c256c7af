#pragma once

#include "core/values/error.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tc::hosted {

// Where the signed-in user's refresh token is kept between runs. Every call
// answers once, on context's thread, never from inside the call and never
// after the context is gone. The secret never appears in a log or a message.
class SecretStore {
public:
    template <typename T> using Callback = std::function<void(Result<T>)>;

    SecretStore() = default;
    SecretStore(const SecretStore&) = delete;
    SecretStore& operator=(const SecretStore&) = delete;
    virtual ~SecretStore() = default;

    virtual void read(QObject* context, Callback<std::optional<QByteArray>> done) = 0;
    virtual void write(const QByteArray& secret, QObject* context, Callback<Done> done) = 0;
    virtual void remove(QObject* context, Callback<Done> done) = 0;

    // Where the secret is kept, for the documentation and tests ("system
    // keychain", "file <path>").
    virtual QString describe() const = 0;
};

// A file readable by its owner only (0600), replaced atomically.
std::unique_ptr<SecretStore> makeFileSecretStore(const QString& path);

// The system keychain (the Secret Service, through QtKeychain) under the
// given service name and key; where the keychain cannot be used (no D-Bus
// session, no Secret Service, locked), the file at fallbackPath instead. A
// secret found in the file is read from there; writing to a working keychain
// removes the file, so the secret is kept in one place only.
std::unique_ptr<SecretStore>
makeKeychainSecretStore(const QString& service, const QString& key, const QString& fallbackPath);

} // namespace tc::hosted
