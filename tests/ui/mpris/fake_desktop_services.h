#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace tc::test {

// The desktop's inhibition services as stand-ins on the (private) session
// bus, on a connection of their own: the portal's Inhibit interface with the
// Request objects it hands out, and the screen saver's Inhibit/UnInhibit.
// Each call is written to events(), in order:
//   "portal inhibit <flags> <reason>", "portal release",
//   "screensaver inhibit <application> <reason>", "screensaver release <cookie>".
class FakeDesktopServices : public QObject {
    Q_OBJECT

public:
    FakeDesktopServices();
    ~FakeDesktopServices() override;

    // Takes the portal's or the screen saver's name and object.
    bool startPortal();
    bool startScreenSaver();
    // Gives both up again.
    void stop();

    const QStringList& events() const { return m_events; }
    void clearEvents() { m_events.clear(); }

    // For the stand-ins.
    QDBusConnection& bus() { return m_bus; }
    void record(const QString& event) { m_events << event; }

private:
    QDBusConnection m_bus;
    QStringList m_events;
    std::unique_ptr<QObject> m_portal;
    std::unique_ptr<QObject> m_screenSaver;
};

// org.freedesktop.portal.Inhibit at /org/freedesktop/portal/desktop.
class FakePortalInhibit : public QObject, public QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")

public:
    explicit FakePortalInhibit(FakeDesktopServices& services) : m_services(services) {}

public slots:
    QDBusObjectPath Inhibit(const QString& window, uint flags, const QVariantMap& options);

private:
    FakeDesktopServices& m_services;
};

// org.freedesktop.portal.Request: closing it ends the inhibition.
class FakePortalRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

public:
    FakePortalRequest(FakeDesktopServices& services, QString path)
        : m_services(services),
          m_path(std::move(path)) {}

public slots:
    void Close();

private:
    FakeDesktopServices& m_services;
    QString m_path;
};

// org.freedesktop.ScreenSaver at /org/freedesktop/ScreenSaver.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    explicit FakeScreenSaver(FakeDesktopServices& services) : m_services(services) {}

public slots:
    uint Inhibit(const QString& applicationName, const QString& reason);
    void UnInhibit(uint cookie);

private:
    FakeDesktopServices& m_services;
    uint m_nextCookie = 7;
};

} // namespace tc::test
