#pragma once

#include "core/records/track_versions.h"
#include "core/storage/upload_batch.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <memory>

namespace tc::ui {

// The versions of one track row: the menu that lists them, choosing one,
// deleting one, and uploading a new one (the row menu's "Upload new
// version", or a file dropped on the row).
//
// The menu is read when asked (refresh): the track, its versions and the
// display names of their uploaders (public profiles; the signed-in user's
// own name stands in for theirs until their profile is written, as for a
// note's editor). Each entry of `versions`, newest first, is a map:
//   number, label ("v3"), dateText ("Mar 4, 2025 5:07 PM", the app's
//   locale), uploaderName, fileName, fileUrl, sourceFile, playing (the
//   version that plays), deletable (not the last one left).
//
// An upload goes through the upload views' services (storage, completion
// handler, picker, duplicate check); its origin names the track, so the
// finished upload becomes the track's newest version. Its audio is checked
// against the user's tracks first: a match waits, with duplicateText
// ("Already in <set> › <playlist> as <track>"), for answerDuplicate.
class TrackVersionsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // The track document ("tracks/ID").
    Q_PROPERTY(QString trackPath READ trackPath WRITE setTrackPath NOTIFY trackPathChanged)
    Q_PROPERTY(QVariantList versions READ versions NOTIFY versionsChanged)
    // Whether `versions` has been read since the last refresh.
    Q_PROPERTY(bool loaded READ loaded NOTIFY versionsChanged)
    // A new version is being uploaded.
    Q_PROPERTY(bool uploading READ uploading NOTIFY uploadChanged)
    // The match of a new version that waits for answerDuplicate; "" else.
    Q_PROPERTY(QString duplicateText READ duplicateText NOTIFY uploadChanged)
    // Why the last upload or change failed; "" else.
    Q_PROPERTY(QString errorText READ errorText NOTIFY uploadChanged)

public:
    explicit TrackVersionsModel(QObject* parent = nullptr);
    ~TrackVersionsModel() override;

    QString trackPath() const { return m_trackPath; }
    void setTrackPath(const QString& path);
    const QVariantList& versions() const { return m_versions; }
    bool loaded() const { return m_loaded; }
    bool uploading() const;
    QString duplicateText() const;
    QString errorText() const { return m_errorText; }

    // Reads the menu again.
    Q_INVOKABLE void refresh();
    // Makes version `number` the one that plays (the row's player switches
    // to it on its own: see the row).
    Q_INVOKABLE void choose(int number);
    // Soft-deletes version `number` (the newest left plays if it played).
    Q_INVOKABLE void remove(int number);
    // Opens the picker for one file and uploads it as the newest version.
    Q_INVOKABLE void uploadNewVersion();
    // A drop on the row: the first local audio file becomes the newest
    // version; false (nothing happens) when there is none.
    Q_INVOKABLE bool dropUrls(const QList<QUrl>& urls);
    // The answer to a match: upload anyway, or skip the file.
    Q_INVOKABLE void answerDuplicate(bool uploadAnyway);

    // The menu's date of a version ("yMMMd jm" in the app's locale).
    static QString dateText(const std::optional<Timestamp>& at);

signals:
    void trackPathChanged();
    void versionsChanged();
    void uploadChanged();
    // A change was written (the list's live query brings it to the row).
    void changed();

private:
    bool ensureBatch();
    void showVersions(const TracksRecord& track, const std::vector<TrackVersionsRecord>& stored);
    void readNames(const std::vector<TrackVersion>& versions, quint64 read);
    void showVersionsNamesOnly();
    void setError(const QString& text);

    QString m_trackPath;
    QVariantList m_versions;
    bool m_loaded = false;
    quint64 m_read = 0;
    std::optional<TracksRecord> m_track;
    std::vector<TrackVersionsRecord> m_stored;
    std::map<QString, QString> m_names; // uploader path -> display name
    QString m_errorText;
    std::unique_ptr<UploadBatch> m_batch;
    std::shared_ptr<FilePicker> m_picker;
};

} // namespace tc::ui
