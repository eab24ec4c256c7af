#pragma once

#include "core/store/subscription.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <utility> // before subscription.h, which uses std::exchange

namespace tc::ui {

// One document, live, for QML views: its top-level fields as a map
// (strings, numbers and booleans as they are, a document reference as its
// path, a timestamp as a date, lists and maps converted likewise).
//
// `loaded` turns true with the first snapshot. A document that is missing,
// unreadable or deleted meanwhile keeps the last fields (or none) and
// `loaded` stays as it was: the view keeps showing what it showed, or its
// spinner before the first snapshot.
class LiveDocument : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(QVariantMap fields READ fields NOTIFY fieldsChanged)

public:
    explicit LiveDocument(QObject* parent = nullptr);
    ~LiveDocument() override;

    QString path() const { return m_path; }
    void setPath(const QString& path);
    bool loaded() const { return m_loaded; }
    QVariantMap fields() const { return m_fields; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void pathChanged();
    void loadedChanged();
    void fieldsChanged();

private:
    void restart();

    QString m_path;
    bool m_complete = false;
    bool m_loaded = false;
    QVariantMap m_fields;
    Subscription m_subscription;
    quint64 m_generation = 0;
};

} // namespace tc::ui
