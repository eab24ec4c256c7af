/*
 * Lists a track's versions with two chained one-off reads, the track and then its stored versions,
 * and turns them into the maps the menu shows. Uploader names follow from separate profile reads,
 * which patch the shown maps when they arrive. The counter m_read ties a reply to the request that
 * asked for it, so a late reply for another track or an earlier refresh is dropped. Choosing and
 * deleting work on the track and versions of the last good read, so they do nothing before a
 * refresh has succeeded. Uploads share one batch, made at the first need, whose signals are passed
 * on as uploadChanged and changed.
 */
#include "track_versions_model.h"

#include "core/app/service_locator.h"
#include "core/auth/firebase_auth_manager.h"
#include "core/records/profiles_record.h"
#include "core/records/query_collection.h"
#include "core/util/date_time_format.h"
#include "snackbar/snack_bar_controller.h"
#include "theme/loomkit_theme.h"
#include "upload/audio_file_filter.h"
#include "upload/upload_services.h"

#include <QDebug>
#include <QLocale>

namespace tc::ui {

namespace {

// A picker that passes on the first picked audio file only: a new version
// is one file.
class FirstFilePicker final : public FilePicker {
public:
    explicit FirstFilePicker(std::shared_ptr<FilePicker> inner) : m_inner(std::move(inner)) {}

    void
    pickFiles(const QStringList& allowedExtensions, QObject* context, Callback callback) override {
        // The extensions are copied into the callback because the parameter is a reference and the
        // answer may come after this call has returned.
        m_inner->pickFiles(allowedExtensions,
                           context,
                           [allowedExtensions, callback = std::move(callback)](
                               std::optional<std::vector<PickedFile>> picked) {
                               // A pick without an answer stays nullopt; a pick of refused files
                               // alone reaches the callback as an empty list instead.
                               if (!picked) {
                                   callback(std::nullopt);
                                   return;
                               }
                               SortedFiles sorted = sortPickedFiles(*picked, allowedExtensions);
                               if (!sorted.refused.isEmpty())
                                   SnackBarController::instance().show(
                                       refusedFilesMessage(sorted.refused),
                                       QVariant::fromValue(LoomkitTheme::instance().error()),
                                       SnackBarController::kDefaultDurationMs,
                                       true,
                                       QVariant::fromValue(LoomkitTheme::instance().primaryText()));
                               // Cut after the sorting, so a refused file ahead of a good one does
                               // not use up the single place. With mp3 allowed, picking notes.txt,
                               // a.mp3 and b.mp3 reports notes.txt, passes on a.mp3 and drops
                               // b.mp3 without a message.
                               if (sorted.accepted.size() > 1)
                                   sorted.accepted.resize(1);
                               callback(std::move(sorted.accepted));
                           });
    }

private:
    std::shared_ptr<FilePicker> m_inner;
};

// Gives nullopt when nobody is signed in or the path does not parse as a document; both ways of
// uploading ask for this before they touch the batch.
std::optional<UploadOrigin> originFor(const QString& trackPath) {
    FirebaseAuthManager* auth = FirebaseAuthManager::instance();
    const auto user = auth ? auth->currentUserReference() : std::nullopt;
    const auto track = DocumentReference::tryParse(trackPath);
    if (!user || !track)
        return std::nullopt;
    // The playlist is not needed: the file joins a track that has one.
    UploadOrigin origin{UploadOwner{*user}, QString()};
    origin.versionOf = *track;
    return origin;
}

} // namespace

TrackVersionsModel::TrackVersionsModel(QObject* parent) : QObject(parent) {}

TrackVersionsModel::~TrackVersionsModel() = default;

void TrackVersionsModel::setTrackPath(const QString& path) {
    if (path == m_trackPath)
        return;
    m_trackPath = path;
    // All that was read for the former track goes, but m_names stays: it is keyed by uploader, so
    // its names hold for other tracks too.
    m_versions.clear();
    m_loaded = false;
    m_track.reset();
    m_stored.clear();
    // Replies still under way for the former track now fail their comparison with m_read and
    // cannot fill the new track's menu.
    ++m_read;
    emit trackPathChanged();
    emit versionsChanged();
}

bool TrackVersionsModel::uploading() const {
    return m_batch && m_batch->isUploading();
}

QString TrackVersionsModel::duplicateText() const {
    if (!m_batch)
        return {};
    // The first file with a match, in the order of the open questions, supplies the text; further
    // matches are not mentioned.
    for (int question : m_batch->openDuplicateQuestions()) {
        for (int index : m_batch->duplicateQuestionFiles(question)) {
            if (const auto match = m_batch->duplicateAt(index))
                return match->text();
        }
    }
    return {};
}

QString TrackVersionsModel::dateText(const std::optional<Timestamp>& at) {
    const QLocale locale;
    // Converted to local time once, so that the date and the time of day describe the same moment.
    const std::optional<QDateTime> when =
        at ? std::optional<QDateTime>(at->toLocalDateTime()) : std::nullopt;
    return dateTimeFormat(QStringLiteral("yMMMd"), when, locale) + u' ' +
           dateTimeFormat(QStringLiteral("jm"), when, locale);
}

// The old entries and the loaded flag stay while the reads run, so an open menu keeps its content
// until the answer is in.
void TrackVersionsModel::refresh() {
    auto* auth = FirebaseAuthManager::instance();
    const auto track = DocumentReference::tryParse(m_trackPath);
    if (!auth || !track)
        return;
    // Each call takes a new number, so the latest refresh wins: if calls 4 and 5 overlap, the
    // replies to 4 find m_read at 5 and stop.
    const quint64 read = ++m_read;
    DocumentStore& store = auth->store();
    TracksRecord::getDocumentOnce(
        store, *track, this, [this, &store, track = *track, read](Result<TracksRecord> got) {
            // Checked before the error, so the failure of an outdated read is not reported either.
            if (read != m_read)
                return;
            if (!got) {
                setError(got.error().message);
                return;
            }
            // Started from inside the first reply because showVersions needs the track record and
            // the stored versions together.
            queryCollectionOnce<TrackVersionsRecord>(
                store,
                TrackVersionsRecord::collection(track),
                &TrackVersionsRecord::fromSnapshot,
                {},
                false,
                this,
                [this, record = *got, read](Result<std::vector<TrackVersionsRecord>> stored) {
                    // Checked a second time, as the track path may have changed or another refresh
                    // begun during the second read.
                    if (read != m_read)
                        return;
                    if (!stored) {
                        setError(stored.error().message);
                        return;
                    }
                    showVersions(record, *stored);
                });
        });
}

void TrackVersionsModel::showVersions(const TracksRecord& track,
                                      const std::vector<TrackVersionsRecord>& stored) {
    // Kept for choose, remove and showVersionsNamesOnly, which work from these records without
    // reading again.
    m_track = track;
    m_stored = stored;
    // Collected before the maps are built because `deletable` depends on how many are left: of
    // three versions with one deleted, both others are deletable; once a single one is left, it is
    // not.
    std::vector<TrackVersion> live;
    for (const TrackVersion& version : trackVersionsOf(track, stored)) {
        if (!version.isDeleted)
            live.push_back(version);
    }
    QVariantList next;
    for (const TrackVersion& version : live) {
        const QString uploader = version.uploadedBy ? version.uploadedBy->path() : QString();
        // An uploader not met before has an empty name here; readNames below looks it up.
        const auto name = m_names.find(uploader);
        next.append(QVariantMap{
            {QStringLiteral("number"), version.number},
            {QStringLiteral("label"), QStringLiteral("v%1").arg(version.number)},
            {QStringLiteral("dateText"), dateText(version.uploadedAt)},
            {QStringLiteral("uploaderName"), name != m_names.end() ? name->second : QString()},
            {QStringLiteral("fileName"), version.fileName},
            {QStringLiteral("fileUrl"), version.fileUrl},
            {QStringLiteral("sourceFile"), version.sourceFilePath},
            {QStringLiteral("playing"), version.number == track.versionNumberOrFirst()},
            {QStringLiteral("deletable"), live.size() > 1},
        });
    }
    // The menu's items stay as they are unless something changed (an item
    // being clicked is not made again under the pointer).
    if (!m_loaded || next != m_versions) {
        // The m_loaded test matters for a first read that finds no versions: the new list equals
        // the empty m_versions, yet loaded must become true and be signalled.
        m_versions = std::move(next);
        m_loaded = true;
        emit versionsChanged();
    }
    // Comes after m_versions is set, since a name that arrives is written into those maps.
    readNames(live, m_read);
}

void TrackVersionsModel::readNames(const std::vector<TrackVersion>& versions, quint64 read) {
    auto* auth = FirebaseAuthManager::instance();
    if (!auth)
        return;
    for (const TrackVersion& version : versions) {
        // An entry counts as known even if its name is empty, so an uploader's profile is
        // requested at most once in the life of this model.
        if (!version.uploadedBy || m_names.count(version.uploadedBy->path()) > 0)
            continue;
        const DocumentReference user = *version.uploadedBy;
        const QString ownName =
            user == auth->currentUserReference() ? auth->currentUserDisplayName() : QString();
        // Entered before the read starts, so an uploader of both v1 and v3 is asked for once and
        // not twice in this loop.
        m_names[user.path()] = ownName;
        const std::optional<DocumentReference> profile = profileReferenceOf(user);
        if (!profile)
            continue;
        auth->store().getDocument(
            *profile,
            this,
            [this, path = user.path(), ownName, read](Result<DocumentSnapshot> got) {
                // A failed read, a missing field and a value that is not a string all end as a
                // null name, which falls back to ownName.
                const Value* value = got ? got->data.find(QStringLiteral("display_name")) : nullptr;
                const QString* name = value ? value->getIf<QString>() : nullptr;
                m_names[path] = name ? *name : ownName;
                // The name is stored even for an outdated read, as it belongs to the user and not
                // the track. The list is touched only for the current read, and m_track must be
                // set because showVersionsNamesOnly dereferences it.
                if (read == m_read && m_track)
                    showVersionsNamesOnly();
            });
    }
}

// Finds each shown map's version by its number and replaces the uploader name alone; the work is
// done on a copy, so that versionsChanged is emitted only if a name really differs.
void TrackVersionsModel::showVersionsNamesOnly() {
    QVariantList next = m_versions;
    for (QVariant& entry : next) {
        QVariantMap map = entry.toMap();
        const qint64 number = map.value(QStringLiteral("number")).toLongLong();
        for (const TrackVersion& version : trackVersionsOf(*m_track, m_stored)) {
            if (version.number == number && version.uploadedBy) {
                const auto name = m_names.find(version.uploadedBy->path());
                if (name != m_names.end())
                    map.insert(QStringLiteral("uploaderName"), name->second);
            }
        }
        // toMap gave a copy, so the changed map has to be put back into the list.
        entry = map;
    }
    if (next != m_versions) {
        m_versions = std::move(next);
        emit versionsChanged();
    }
}

void TrackVersionsModel::choose(int number) {
    auto* auth = FirebaseAuthManager::instance();
    const auto user = auth ? auth->currentUserReference() : std::nullopt;
    // m_track is empty until a refresh has succeeded and again after the track path changes, so
    // there is nothing to choose from then.
    if (!user || !m_track)
        return;
    playTrackVersion(auth->store(), *m_track, m_stored, number, *user, this, [this](Status status) {
        if (!status) {
            setError(status.error().message);
            return;
        }
        emit changed();
        // Read again so that the `playing` mark follows what was written; after a failure the menu
        // stays as it was.
        refresh();
    });
}

void TrackVersionsModel::remove(int number) {
    auto* auth = FirebaseAuthManager::instance();
    const auto user = auth ? auth->currentUserReference() : std::nullopt;
    if (!user || !m_track)
        return;
    // Follows the same course as choose: the versions of the last read go in, and success leads to
    // changed and a new read.
    deleteTrackVersion(
        auth->store(), *m_track, m_stored, number, *user, this, [this](Status status) {
            if (!status) {
                setError(status.error().message);
                return;
            }
            emit changed();
            refresh();
        });
}

// Makes the batch at the first upload and reuses it afterwards. False means that no upload
// services are registered, or that they lack a picker or a completion handler; nothing is stored
// then, so a later call tries again.
bool TrackVersionsModel::ensureBatch() {
    if (m_batch)
        return true;
    UploadServices services;
    if (const auto* registered = ServiceLocator::instance().find<UploadServices>())
        services = *registered;
    if (!services.picker || !services.completionHandler)
        return false;
    // The batch is handed the picker itself and no share in its ownership, so this member has to
    // hold it for as long as the batch uses it.
    m_picker = std::make_shared<FirstFilePicker>(services.picker);
    m_batch =
        std::make_unique<UploadBatch>(services.storage, *m_picker, services.completionHandler);
    m_batch->setDuplicateCheck(services.duplicateCheck);
    if (services.playabilityCheck)
        m_batch->setPlayabilityCheck(services.playabilityCheck);
    // Uploading, duplicateText and errorText all notify through uploadChanged, so this one
    // connection keeps the three up to date in QML.
    connect(m_batch.get(), &UploadBatch::changed, this, &TrackVersionsModel::uploadChanged);
    connect(m_batch.get(), &UploadBatch::fileFailed, this, [this](int, const Error& error) {
        setError(error.message);
    });
    connect(m_batch.get(), &UploadBatch::batchFinished, this, [this] {
        emit changed();
        // A menu that has not been read yet is left unread; its first refresh will include the new
        // version.
        if (m_loaded)
            refresh();
    });
    return true;
}

void TrackVersionsModel::uploadNewVersion() {
    const auto origin = originFor(m_trackPath);
    // The origin is tested first, so no batch is made while nobody is signed in.
    if (!origin || !ensureBatch())
        return;
    m_errorText.clear();
    m_batch->selectAndUpload(*origin);
}

bool TrackVersionsModel::dropUrls(const QList<QUrl>& urls) {
    const auto origin = originFor(m_trackPath);
    if (!origin)
        return false;
    const SortedFiles sorted = sortDroppedUrls(urls, UploadBatch::allowedExtensions());
    if (sorted.accepted.empty() || !ensureBatch())
        return false;
    // Refused files are passed over without a message here, and accepted ones after the first are
    // ignored: with mp3 allowed, dropping cover.jpg, b.mp3 and c.mp3 uploads b.mp3.
    const std::vector<PickedFile> first{sorted.accepted.front()};
    // The owner's uid goes in here because the storage path of the file is worked out at this
    // step.
    const auto selected = selectedFilesFromPicked(first, origin->owner.uid());
    QList<SelectedFileStruct> files;
    for (const SelectedFile& file : selected) {
        files.append(SelectedFileStruct(SelectedFileStruct::Fields{.storagePath = file.storagePath,
                                                                   .filePath = file.filePath}));
    }
    m_errorText.clear();
    m_batch->uploadSelectedFiles(files, *origin);
    return !files.isEmpty();
}

void TrackVersionsModel::answerDuplicate(bool uploadAnyway) {
    if (!m_batch)
        return;
    // One answer settles all open questions, including those whose match duplicateText did not
    // show.
    for (int question : m_batch->openDuplicateQuestions())
        m_batch->answerDuplicates(question, uploadAnyway);
}

// Shared by failed reads, failed writes and failed uploads, so errorText holds whichever came
// last.
void TrackVersionsModel::setError(const QString& text) {
    qWarning().noquote() << "Track versions:" << text;
    m_errorText = text;
    emit uploadChanged();
}

} // namespace tc::ui
