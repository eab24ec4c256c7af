/*
 * Keeps preferences as one JSON object in memory and mirrors it to a file. The constructor loads
 * the file once; after that the typed getters go through value() and check the JSON type before
 * converting. The setters go through set(), which changes the object and then calls persist() to
 * write all of it. Read problems end in a load state and a log line, wrong types in a
 * ConversionError, and failed writes in a returned Status.
 */
#include "core/app/preferences_store.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

#include <cmath>

namespace tc {

namespace {

// Words a JSON type for the error messages. Undefined leaves the switch and shares the final
// return, which also covers a value outside the enum.
QString typeName(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("a list");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

// Being noreturn, it lets each getter convert the value straight after its type check. A number
// under a key read as a string gives: Preference "key" holds a number, not a string.
[[noreturn]] void throwWrongType(const QString& key, const QJsonValue& v, const char* wanted) {
    throw ConversionError(QStringLiteral("Preference \"%1\" holds %2, not %3")
                              .arg(key, typeName(v), QString::fromLatin1(wanted)));
}

} // namespace

PreferencesStore::PreferencesStore(QString filePath) : m_filePath(std::move(filePath)) {
    load();
}

// Fills m_values in the last step, so every early return leaves the object empty and the getters
// answer none.
void PreferencesStore::load() {
    QFile file(m_filePath);
    if (!file.exists()) {
        m_loadState = LoadState::Missing;
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        m_loadState = LoadState::Unreadable;
        qWarning().noquote() << QStringLiteral("Cannot read the preferences file %1 (%2); "
                                               "using defaults")
                                    .arg(m_filePath, file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before a failure, so the error state is checked before the
    // bytes are parsed; otherwise a read fault could be reported as damaged JSON.
    if (file.error() != QFileDevice::NoError) {
        m_loadState = LoadState::Unreadable;
        qWarning().noquote() << QStringLiteral("Cannot read the preferences file %1 (%2); "
                                               "using defaults")
                                    .arg(m_filePath, file.errorString());
        return;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    // Valid JSON whose top level is a list is rejected too, because keys need an object. An empty
    // file also ends here.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        m_loadState = LoadState::Corrupt;
        const QString reason = parseError.error != QJsonParseError::NoError
                                   ? parseError.errorString()
                                   : QStringLiteral("not a JSON object");
        qWarning().noquote() << QStringLiteral("The preferences file %1 is damaged (%2); using "
                                               "defaults until the next change replaces it")
                                    .arg(m_filePath, reason);
        return;
    }
    m_values = doc.object();
    m_loadState = LoadState::Loaded;
}

// Tells an absent key from a stored JSON null: the first gives none, the second a value of type
// Null, which the typed getters reject.
std::optional<QJsonValue> PreferencesStore::value(const QString& key) const {
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd()) {
        return std::nullopt;
    }
    return it.value();
}

std::optional<QString> PreferencesStore::getString(const QString& key) const {
    const auto v = value(key);
    if (!v) {
        return std::nullopt;
    }
    // The check must come first: toString() on another type answers a null string instead of
    // failing, which would hide the wrong type.
    if (!v->isString()) {
        throwWrongType(key, *v, "a string");
    }
    return v->toString();
}

std::optional<bool> PreferencesStore::getBool(const QString& key) const {
    const auto v = value(key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->isBool()) {
        throwWrongType(key, *v, "a boolean");
    }
    return v->toBool();
}

std::optional<qint64> PreferencesStore::getInt(const QString& key) const {
    const auto v = value(key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->isDouble()) {
        throwWrongType(key, *v, "a whole number");
    }
    // toInteger answers its fallback for a fraction or an out-of-range number;
    // two different fallbacks tell that apart from a stored 0 or 1.
    const qint64 n = v->toInteger(0);
    // A stored 2.5 gives 0 with the first fallback and 1 with the second, so it throws. A stored 0
    // gives 0 both times and is returned.
    if (n == 0 && v->toInteger(1) != 0) {
        throw ConversionError(QStringLiteral("Preference \"%1\" holds %2, not a whole number")
                                  .arg(key, QString::number(v->toDouble())));
    }
    return n;
}

std::optional<double> PreferencesStore::getDouble(const QString& key) const {
    const auto v = value(key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->isDouble()) {
        throwWrongType(key, *v, "a number");
    }
    return v->toDouble();
}

// Converts all or nothing: one item that is not a string fails the whole read. A stored empty list
// gives an empty list, not none.
std::optional<QStringList> PreferencesStore::getStringList(const QString& key) const {
    const auto v = value(key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->isArray()) {
        throwWrongType(key, *v, "a list of strings");
    }
    QStringList out;
    const QJsonArray array = v->toArray();
    out.reserve(array.size());
    for (const QJsonValue& item : array) {
        if (!item.isString()) {
            throw ConversionError(
                QStringLiteral("Preference \"%1\" holds a list with %2, not only strings")
                    .arg(key, typeName(item)));
        }
        out.append(item.toString());
    }
    return out;
}

Status PreferencesStore::setString(const QString& key, const QString& value) {
    return set(key, QJsonValue(value));
}

Status PreferencesStore::setBool(const QString& key, bool value) {
    return set(key, QJsonValue(value));
}

// Stored as a JSON number, so getDouble can read the same key as well.
Status PreferencesStore::setInt(const QString& key, qint64 value) {
    return set(key, QJsonValue(value));
}

Status PreferencesStore::setDouble(const QString& key, double value) {
    // Checked before set(), because set() changes memory first and a refused value must leave the
    // old one in place.
    if (!std::isfinite(value)) {
        return Error{
            ErrorCode::InvalidArgument,
            QStringLiteral("Preference \"%1\" cannot hold %2").arg(key, QString::number(value))};
    }
    return set(key, QJsonValue(value));
}

Status PreferencesStore::setStringList(const QString& key, const QStringList& value) {
    return set(key, QJsonValue(QJsonArray::fromStringList(value)));
}

// An absent key counts as success and does not touch the disk. For a present key the memory change
// stays even if the write fails.
Status PreferencesStore::remove(const QString& key) {
    if (!m_values.contains(key)) {
        return Done{};
    }
    m_values.remove(key);
    return persist();
}

// Replaces any value under the key, whatever its type, and writes the file even when the new value
// equals the old one.
Status PreferencesStore::set(const QString& key, const QJsonValue& value) {
    m_values.insert(key, value);
    return persist();
}

Status PreferencesStore::persist() {
    // Logs and builds the error in one place, so each failing step below reports both ways with
    // the same reason.
    const auto fail = [this](const QString& reason) -> Status {
        qWarning().noquote()
            << QStringLiteral("Cannot save the preferences file %1 (%2)").arg(m_filePath, reason);
        return Error{
            ErrorCode::Unavailable,
            QStringLiteral("Cannot save the preferences file %1: %2").arg(m_filePath, reason)};
    };
    const QString dir = QFileInfo(m_filePath).absolutePath();
    // mkpath() also succeeds when the folder already exists. The folder must be there before
    // QSaveFile opens its temporary file in it.
    if (!QDir().mkpath(dir)) {
        return fail(QStringLiteral("cannot create the folder %1").arg(dir));
    }
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        return fail(file.errorString());
    }
    file.write(QJsonDocument(m_values).toJson(QJsonDocument::Indented));
    // commit() also reports an error from the write above, so that call needs no check of its own.
    // Without a successful commit the old file stays in place.
    if (!file.commit()) {
        return fail(file.errorString());
    }
    return Done{};
}

} // namespace tc
