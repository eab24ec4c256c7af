#pragma once

#include "core/values/error.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace tc {

// The local key-value store of the user's preferences (selected playlist,
// autoplay mode, theme mode), kept in one JSON object in one file.
//
// Reads come from memory. Each typed read answers none when the key is absent
// and throws ConversionError when the key holds a value of another type, so a
// caller can tell "never stored" from "stored wrongly" (the app state's restore
// steps treat the latter as a failure and keep their default).
//
// A write updates memory at once and then persists the whole object: the file
// is written to a temporary file next to it and renamed over the old one
// (QSaveFile), so a crash mid-write leaves either the old or the new file,
// never a torn one. The folder is created if missing. A failed write keeps the
// new value in memory for this run, logs one line with the file name, and
// returns the error; callers that do not need the result may ignore it.
//
// Loading never fails: a missing file is a first run; an unreadable file or one
// that does not hold a JSON object is logged (one line with the file name and
// the reason) and treated as empty, so every preference takes its default and
// start-up goes on. Such a file is left as it is until the first write, which
// replaces it with the current (partial) preferences: the broken content could
// not be used anyway, and keeping it would leave every later run on defaults.
class PreferencesStore {
public:
    // How the file looked when the store was opened.
    enum class LoadState { Loaded, Missing, Unreadable, Corrupt };

    // Opens the store kept in filePath and reads it.
    explicit PreferencesStore(QString filePath);

    const QString& filePath() const { return m_filePath; }
    LoadState loadState() const { return m_loadState; }

    bool contains(const QString& key) const { return m_values.contains(key); }
    QStringList keys() const { return m_values.keys(); }
    // The raw stored value; none when absent.
    std::optional<QJsonValue> value(const QString& key) const;

    // Typed reads: none when absent; ConversionError when present with
    // another type. getInt accepts a number only when it is a whole number
    // within the range of qint64; getDouble accepts any number.
    std::optional<QString> getString(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    // Writes: memory first, then the whole file (see above).
    Status setString(const QString& key, const QString& value);
    Status setBool(const QString& key, bool value);
    Status setInt(const QString& key, qint64 value);
    // Refuses NaN and infinities (JSON cannot hold them) with InvalidArgument;
    // nothing changes then.
    Status setDouble(const QString& key, double value);
    Status setStringList(const QString& key, const QStringList& value);
    // Removes a key; writes the file only if the key was present.
    Status remove(const QString& key);

private:
    Status set(const QString& key, const QJsonValue& value);
    Status persist();
    void load();

    QString m_filePath;
    LoadState m_loadState = LoadState::Missing;
    QJsonObject m_values;
};

} // namespace tc
