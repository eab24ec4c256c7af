/*
 * Turns D-Bus traffic with a media player into plain Qt values that a test can compare. Outgoing
 * requests all pass through the private call(), which runs the event loop until an answer or the
 * time limit, so signals may be handled while a request is pending. Incoming signals update the
 * mirror, the announcement count and the list of seeks. Call startMirror() before reading the
 * mirror, since it supplies the starting values that later signals amend.
 */
#pragma once

// A client of the app's media player on the session bus, as a desktop's
// player widget is one: on a connection of its own, every call made
// asynchronously (the app answers on this same thread), and a mirror of the
// player's properties kept from PropertiesChanged alone.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtTest>

#include <optional>

namespace tc::test {

// A value as it came off the bus, in plain Qt types: maps and lists
// unpacked, object paths as their text.
inline QVariant plainValue(const QVariant& value) {
    // Unwraps recursively, because a variant may hold a path, a container or another variant.
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        return plainValue(value.value<QDBusVariant>().variant());
    if (value.userType() == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        const auto argument = value.value<QDBusArgument>();
        // The cast only opens the outer map; its values can still be D-Bus types, so the result
        // goes round again. An object path "/track/1" inside a metadata map thus ends up as the
        // string "/track/1".
        if (argument.currentType() == QDBusArgument::MapType)
            return plainValue(qdbus_cast<QVariantMap>(argument));
        // Arrays are read as lists of strings. A structure matches neither case and is returned as
        // it came, still a QDBusArgument.
        if (argument.currentType() == QDBusArgument::ArrayType)
            return qdbus_cast<QStringList>(argument);
    }
    if (value.userType() == QMetaType::QVariantMap) {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            *it = plainValue(*it);
        return map;
    }
    return value;
}

class MprisClient : public QObject {
    Q_OBJECT

public:
    // Limits both the D-Bus call and the wait for it, in milliseconds: ten seconds.
    static constexpr int kWaitMs = 10000;

    // Clients alive at the same time need different connection names: connectToBus() returns the
    // existing connection for a name already in use, and the destructor disconnects by that name.
    explicit MprisClient(QString service, QString connectionName = QStringLiteral("mpris-client"))
        : m_service(std::move(service)),
          m_connectionName(std::move(connectionName)),
          m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName)) {
        // The slot is matched by its text at run time, so a change to its parameter types must be
        // repeated here; the compiler won't notice a mismatch.
        m_bus.connect(m_service,
                      QStringLiteral("/org/mpris/MediaPlayer2"),
                      QStringLiteral("org.freedesktop.DBus.Properties"),
                      QStringLiteral("PropertiesChanged"),
                      this,
                      SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
        m_bus.connect(m_service,
                      QStringLiteral("/org/mpris/MediaPlayer2"),
                      QStringLiteral("org.mpris.MediaPlayer2.Player"),
                      QStringLiteral("Seeked"),
                      this,
                      SLOT(onSeeked(qlonglong)));
    }
    ~MprisClient() override { QDBusConnection::disconnectFromBus(m_connectionName); }

    QDBusConnection& bus() { return m_bus; }

    // Whether `name` has an owner on the bus now.
    bool hasOwner(const QString& name) {
        // Asks the bus itself, not the player, so it works whether or not the player is running.
        // No answer in time counts as no owner.
        const auto reply = call(QStringLiteral("org.freedesktop.DBus"),
                                QStringLiteral("/org/freedesktop/DBus"),
                                QStringLiteral("org.freedesktop.DBus"),
                                QStringLiteral("NameHasOwner"),
                                {name});
        return reply && !reply->arguments().isEmpty() && reply->arguments().constFirst().toBool();
    }

    // A method of the player (`interface` "" = the player interface); the
    // answer, or none when it did not come.
    std::optional<QDBusMessage> player(const QString& method,
                                       const QVariantList& arguments = {},
                                       const QString& interface = {}) {
        // An error reply is returned as a message too, so a filled optional doesn't mean success;
        // callers check the type.
        return call(m_service,
                    QStringLiteral("/org/mpris/MediaPlayer2"),
                    interface.isEmpty() ? QStringLiteral("org.mpris.MediaPlayer2.Player")
                                        : interface,
                    method,
                    arguments);
    }
    // True when the player answered without an error.
    bool command(const QString& method, const QVariantList& arguments = {}) {
        const auto reply = player(method, arguments);
        return reply && reply->type() == QDBusMessage::ReplyMessage;
    }

    QVariant get(const QString& property,
                 const QString& interface = QStringLiteral("org.mpris.MediaPlayer2.Player")) {
        const auto reply = player(QStringLiteral("Get"),
                                  {interface, property},
                                  QStringLiteral("org.freedesktop.DBus.Properties"));
        // A timeout, an error and an empty reply all give an invalid QVariant, which a test can
        // tell from a real value such as 0 or false.
        if (!reply || reply->type() != QDBusMessage::ReplyMessage || reply->arguments().isEmpty())
            return {};
        return plainValue(reply->arguments().constFirst());
    }
    QVariantMap getAll(const QString& interface = QStringLiteral("org.mpris.MediaPlayer2.Player")) {
        const auto reply = player(QStringLiteral("GetAll"),
                                  {interface},
                                  QStringLiteral("org.freedesktop.DBus.Properties"));
        if (!reply || reply->type() != QDBusMessage::ReplyMessage || reply->arguments().isEmpty())
            return {};
        // The map arrives as a packed QDBusArgument, and plainValue() unpacks it along with its
        // nested values. On failure the result is an empty map.
        return plainValue(reply->arguments().constFirst()).toMap();
    }
    bool set(const QString& property, const QVariant& value) {
        const auto reply = player(QStringLiteral("Set"),
                                  {QStringLiteral("org.mpris.MediaPlayer2.Player"),
                                   property,
                                   QVariant::fromValue(QDBusVariant(value))},
                                  QStringLiteral("org.freedesktop.DBus.Properties"));
        return reply && reply->type() == QDBusMessage::ReplyMessage;
    }

    // The player's properties as announced: GetAll once, then every
    // PropertiesChanged applied.
    void startMirror() {
        // The event loop runs during getAll(), so announcements may be handled meanwhile. The
        // snapshot then replaces what they wrote, and the count restarts at zero after it, not
        // before. The list of seeks is left alone.
        m_mirror = getAll();
        m_announcements = 0;
    }
    const QVariantMap& mirror() const { return m_mirror; }
    int announcements() const { return m_announcements; }
    // The Seeked positions so far (µs).
    QList<qlonglong> seeked;

private slots:
    void onPropertiesChanged(const QString& interface,
                             const QVariantMap& changed,
                             const QStringList& invalidated) {
        // One object path carries several interfaces, and their changes arrive through this same
        // signal.
        if (interface != QLatin1String("org.mpris.MediaPlayer2.Player"))
            return;
        // Counts signals, not properties: one signal carrying three changed values adds 1.
        ++m_announcements;
        for (auto it = changed.cbegin(); it != changed.cend(); ++it)
            m_mirror.insert(it.key(), plainValue(it.value()));
        // An invalidated property comes without its new value, so its key is dropped rather than
        // left stale; a reader of the mirror must expect it to be absent.
        for (const QString& name : invalidated)
            m_mirror.remove(name);
    }
    void onSeeked(qlonglong position) { seeked << position; }

private:
    std::optional<QDBusMessage> call(const QString& service,
                                     const QString& path,
                                     const QString& interface,
                                     const QString& method,
                                     const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        // A blocking call would stop the thread that has to produce the answer, so the call is
        // only sent here and the wait below keeps events flowing. The watcher lives on the stack,
        // so an answer after a timeout is ignored.
        QDBusPendingCallWatcher watcher(m_bus.asyncCall(message, kWaitMs));
        // Both limits are equal, so a silent player may show up as an empty optional or as D-Bus's
        // own timeout error; callers treat the two alike.
        if (!QTest::qWaitFor([&] { return watcher.isFinished(); }, kWaitMs))
            return std::nullopt;
        return watcher.reply();
    }

    QString m_service;
    // Must stay declared before m_bus, whose initializer reads it.
    QString m_connectionName;
    QDBusConnection m_bus;
    QVariantMap m_mirror;
    int m_announcements = 0;
};

} // namespace tc::test
