#pragma once

// Small helpers of the tests that compare REST forms as compact JSON.

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace tc::hosted::rest::test {

inline const QString db = QStringLiteral("projects/p/databases/(default)");

inline QString q(const char* text) {
    return QString::fromUtf8(text);
}

inline QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace tc::hosted::rest::test
