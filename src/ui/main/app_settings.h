#pragma once

#include "core/app/app_config.h"
#include "core/util/url_launcher.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlEngine;
class QJSEngine;

namespace tc::ui {

// The deployment settings the views show (`AppSettings` in QML) and the way
// they open addresses: the system's default browser through Qt, behind the
// core's allow-list (launchURL). An empty address is "not set": views hide
// its link, and open() refuses it.
class AppSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString webAddress READ webAddress NOTIFY settingsChanged)
    Q_PROPERTY(QString helpAddress READ helpAddress NOTIFY settingsChanged)

public:
    static AppSettings& instance();
    static AppSettings* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    // No default argument: QML must take instance() through create().
    explicit AppSettings(QObject* parent);

    QString webAddress() const { return m_config.webAddress; }
    QString helpAddress() const { return m_config.helpAddress; }
    void setConfig(AppConfig config);
    const AppConfig& config() const { return m_config; }

    // Opens `address` with the opener; false (and a line in the debug log)
    // when it is empty, refused or failed.
    Q_INVOKABLE bool open(const QString& address);

    // Replaces the desktop opener (tests record what would open).
    void setOpener(std::shared_ptr<UrlOpener> opener);

signals:
    void settingsChanged();

private:
    AppConfig m_config;
    std::shared_ptr<UrlOpener> m_opener;
};

} // namespace tc::ui
