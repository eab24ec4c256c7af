#include "fake_desktop_services.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace tc::test {

namespace {
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
} // namespace

FakeDesktopServices::FakeDesktopServices()
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                          QStringLiteral("fake-desktop-services"))) {}

FakeDesktopServices::~FakeDesktopServices() {
    stop();
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-desktop-services"));
}

bool FakeDesktopServices::startPortal() {
    m_portal = std::make_unique<FakePortalInhibit>(*this);
    // The object goes first, so a client that sees the name can already reach it. If the export
    // fails, && leaves the name unclaimed, and stop() still cleans up because m_portal is set.
    return m_bus.registerObject(kPortalPath, m_portal.get(), QDBusConnection::ExportAllSlots) &&
           m_bus.registerService(kPortalService);
}

bool FakeDesktopServices::startScreenSaver() {
    m_screenSaver = std::make_unique<FakeScreenSaver>(*this);
    return m_bus.registerObject(
               kScreenSaverPath, m_screenSaver.get(), QDBusConnection::ExportAllSlots) &&
           m_bus.registerService(kScreenSaverService);
}

void FakeDesktopServices::stop() {
    if (m_portal) {
        m_bus.unregisterService(kPortalService);
        // UnregisterTree also takes down the request paths still open below the portal's path;
        // their objects are children of m_portal and go with the reset.
        m_bus.unregisterObject(kPortalPath, QDBusConnection::UnregisterTree);
        m_portal.reset();
    }
    if (m_screenSaver) {
        m_bus.unregisterService(kScreenSaverService);
        m_bus.unregisterObject(kScreenSaverPath);
        m_screenSaver.reset();
    }
}

QDBusObjectPath FakePortalInhibit::Inhibit(const QString&, uint flags, const QVariantMap& options) {
    // The request's path as the portal documents it: the caller's unique
    // name without ":" and with "_" for ".", then the caller's token.
    QString sender = message().service().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') +
                         options.value(QStringLiteral("handle_token")).toString();
    auto* request = new FakePortalRequest(m_services, path);
    request->setParent(this);
    m_services.bus().registerObject(path, request, QDBusConnection::ExportAllSlots);
    m_services.record(QStringLiteral("portal inhibit %1 %2")
                          .arg(flags)
                          .arg(options.value(QStringLiteral("reason")).toString()));
    return QDBusObjectPath(path);
}

void FakePortalRequest::Close() {
    m_services.record(QStringLiteral("portal release"));
    m_services.bus().unregisterObject(m_path);
    // Deletion waits for the event loop because this slot is still running on the object.
    deleteLater();
}

uint FakeScreenSaver::Inhibit(const QString& applicationName, const QString& reason) {
    m_services.record(QStringLiteral("screensaver inhibit %1 %2").arg(applicationName, reason));
    // Cookies count up from 7, so the first inhibition is released as "screensaver release 7".
    return m_nextCookie++;
}

void FakeScreenSaver::UnInhibit(uint cookie) {
    m_services.record(QStringLiteral("screensaver release %1").arg(cookie));
}

} // namespace tc::test
