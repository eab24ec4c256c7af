/*
 * Exports one object with both player interfaces, takes a bus name for it and turns the session's
 * changes into PropertiesChanged signals. A change only sets a flag and starts a zero timer; when
 * that fires, the current property map is compared with the previous one and the differences go
 * out together. The object is registered before a name is requested, so a client that sees the
 * name finds the object already there.
 */
#include "mpris_service.h"

#include "mpris_player_adaptor.h"
#include "mpris_root_adaptor.h"
#include "mpris_values.h"
#include "session_bus.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTimer>

#include <utility>

MprisService::MprisService(QDBusConnection bus,
                           tc::MediaSession& session,
                           Actions actions,
                           QObject* parent)
    : QObject(parent),
      m_bus(std::move(bus)) {
    // Both adaptors become children of this object, which deletes them, and are made before
    // registerObject() exports them.
    new MprisRootAdaptor(this, std::move(actions.raise), std::move(actions.quit));
    m_player = new MprisPlayerAdaptor(this, session);
    // The baseline for the first comparison: only values that differ from these are sent.
    m_announced = m_player->changingProperties();
    connect(&session, &tc::MediaSession::changed, this, &MprisService::scheduleAnnouncement);

    if (!m_bus.registerObject(mpris::kObjectPath, this, QDBusConnection::ExportAdaptors)) {
        // No name is requested after this, so busName() stays empty and announceChanges() sends
        // nothing.
        qCDebug(lcMpris).noquote()
            << "Cannot register" << mpris::kObjectPath << "on the session bus";
        return;
    }
    // A process on another data folder may have the plain name.
    for (const QString& name :
         {mpris::busName(), mpris::busName(QCoreApplication::applicationPid())}) {
        if (m_bus.registerService(name)) {
            m_busName = name;
            qCDebug(lcMpris).noquote() << "Media controls on the session bus as" << name;
            return;
        }
    }
    qCDebug(lcMpris).noquote() << "Cannot take a media player name on the session bus:"
                               << m_bus.lastError().message();
}

MprisService::~MprisService() {
    if (!m_busName.isEmpty())
        m_bus.unregisterService(m_busName);
    m_bus.unregisterObject(mpris::kObjectPath);
}

void MprisService::scheduleAnnouncement() {
    if (std::exchange(m_announcementPending, true))
        return;
    // Changes made together (a track that ends and the next one that starts)
    // go out as one.
    QTimer::singleShot(0, this, &MprisService::announceChanges);
}

void MprisService::announceChanges() {
    m_announcementPending = false;
    const QVariantMap now = m_player->changingProperties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (m_announced.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    // Kept even if nothing is sent. A volume that goes from 0.5 to 0.8 and back within one turn
    // leaves `changed` empty.
    m_announced = now;
    if (changed.isEmpty() || m_busName.isEmpty())
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(mpris::kObjectPath,
                                   QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    // The last argument lists properties invalidated without a value; it is empty because each
    // changed one is sent with its value.
    signal << mpris::kPlayerInterface << changed << QStringList();
    m_bus.send(signal);
}
