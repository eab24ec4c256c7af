/*
 * Holds the app's configuration and opens addresses through a replaceable UrlOpener. C++ and QML
 * are both served from the one object in instance().
 */
#include "app_settings.h"

#include "kit/shared_singleton.h"

#include <QDebug>
#include <QDesktopServices>

namespace tc::ui {

namespace {

// The system's default browser (or mail program) through Qt.
class DesktopUrlOpener final : public UrlOpener {
public:
    Status openUrl(const QUrl& url) override {
        // Qt reports only true or false, so the error text is a general one.
        if (!QDesktopServices::openUrl(url))
            return Error{ErrorCode::Unavailable, QStringLiteral("no program opened it")};
        return Done{};
    }
};

} // namespace

AppSettings& AppSettings::instance() {
    // Built on first use, with no parent because the static owns it.
    static AppSettings settings(nullptr);
    return settings;
}

AppSettings* AppSettings::create(QQmlEngine*, QJSEngine*) {
    return sharedWithQml(instance());
}

AppSettings::AppSettings(QObject* parent)
    : QObject(parent),
      m_opener(std::make_shared<DesktopUrlOpener>()) {}

void AppSettings::setConfig(AppConfig config) {
    m_config = std::move(config);
    emit settingsChanged();
}

void AppSettings::setOpener(std::shared_ptr<UrlOpener> opener) {
    // Null restores the desktop opener, so m_opener is never null when open() dereferences it.
    m_opener = opener ? std::move(opener) : std::make_shared<DesktopUrlOpener>();
}

bool AppSettings::open(const QString& address) {
    // An empty address is refused quietly, without a log line; other failures are logged.
    if (address.isEmpty())
        return false;
    const Status opened = launchURL(address, *m_opener);
    if (!opened) {
        qDebug().noquote() << opened.error().message;
        return false;
    }
    return true;
}

} // namespace tc::ui
