/*
 * Answers the root interface with fixed values and hands raising and quitting to the two callbacks
 * given at construction, either of which may be empty.
 */
#include "mpris_root_adaptor.h"

#include "desktop_identity.h"

#include <QTimer>

MprisRootAdaptor::MprisRootAdaptor(QObject* object,
                                   std::function<void()> raise,
                                   std::function<void()> quit)
    : QDBusAbstractAdaptor(object),
      m_raise(std::move(raise)),
      m_quit(std::move(quit)) {}

QString MprisRootAdaptor::identity() const {
    return QStringLiteral("Tunecrate");
}

QString MprisRootAdaptor::desktopEntry() const {
    return kDesktopAppId;
}

void MprisRootAdaptor::Raise() {
    if (m_raise)
        m_raise();
}

void MprisRootAdaptor::Quit() {
    // After the answer has gone out.
    QTimer::singleShot(0, this, [this] {
        // Not reached if the adaptor is destroyed first, as it is the timer's context object.
        if (m_quit)
            m_quit();
    });
}
