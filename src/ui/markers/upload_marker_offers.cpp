/*
 * Carries an uploaded WAV file's cue points from the local file to the track made for it.
 * trackCreated reads the file, finds the track by its URL and stores an offer under the upload's
 * storage path; accept turns that offer into an import, and dismiss puts it away. Offers are
 * stored through put alone, so the revision moves with each change. The getters look the offer up
 * anew by batch index and find nothing until setKeyOf has been called.
 */
#include "upload_marker_offers.h"

#include "core/auth/firebase_auth_manager.h"
#include "core/markers/marker_import.h"
#include "core/markers/marker_timeline.h"
#include "core/markers/wav_markers.h"
#include "core/records/record_queries.h"

#include <QFile>

namespace tc::ui {

UploadMarkerOffers::UploadMarkerOffers(QObject* parent) : QObject(parent) {}

QString UploadMarkerOffers::offerText(int count) {
    return count == 1 ? QStringLiteral("Add the file's 1 marker?")
                      : QStringLiteral("Add the file's %1 markers?").arg(count);
}

// Replaces any offer the key already has: a state change is made on a copy and stored whole. The
// revision is raised before the signal, so a binding that re-reads on changed() sees the new
// number.
void UploadMarkerOffers::put(const QString& key, Offer offer) {
    m_offers.insert(key, std::move(offer));
    ++m_revision;
    emit changed();
}

void UploadMarkerOffers::trackCreated(const UploadedFileStruct& record,
                                      const UploadOrigin& origin) {
    auto* auth = FirebaseAuthManager::instance();
    const QString key = record.storagePath();
    // An empty storage path is turned away because uploads without one would share a single entry.
    if (!auth || key.isEmpty() ||
        markers::audioKindOf(record.filePath()) != markers::AudioKind::Wav)
        return;
    QFile file(record.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    auto read = markers::readWavMarkers(file);
    // A file that opens but fails here gets an offer without track or user, which accept refuses;
    // a file that does not open gets none.
    if (!read) {
        Offer offer;
        offer.state = Unreadable;
        offer.text =
            QStringLiteral("The file's markers cannot be read: %1").arg(read.error().message);
        put(key, std::move(offer));
        return;
    }
    if (read->markers.empty())
        return;
    Offer offer;
    offer.user = origin.owner.userRef;
    offer.markers = std::move(read->markers);
    offer.lengthSeconds = read->layout.seconds();
    // The track just made for this upload: the playlist's track with its URL.
    const DocumentReference playlist =
        CollectionReference(QStringLiteral("playlists")).document(origin.playlistDocId);
    const QString uid = origin.owner.uid();
    // Nothing is stored until the query answers, so the card has no new offer to show before then.
    queryTracksRecordOnce(
        auth->store(),
        [playlist, uid](Query query) {
            return query.whereEqualTo(QStringLiteral("playlist_ref"), Value(playlist))
                .whereEqualTo(QStringLiteral("is_deleted"), Value(false))
                .whereArrayContains(QStringLiteral("read_allowed"), Value(uid))
                .orderBy(QStringLiteral("order"));
        },
        this,
        [this, key, url = record.storageDownloadUrl(), offer = std::move(offer)](
            Result<std::vector<TracksRecord>> tracks) mutable {
            if (!tracks)
                return;
            for (const TracksRecord& track : *tracks) {
                if (track.trackFileUrl() == url) {
                    offer.track = track.reference();
                    offer.state = Offered;
                    offer.text = offerText(static_cast<int>(offer.markers.size()));
                    put(key, std::move(offer));
                    // The offer has been moved into put, so the loop must not go on to a second
                    // match.
                    return;
                }
            }
        });
}

// The pointer leads into the hash and holds only until the next put, so callers that store a
// change copy the offer first.
const UploadMarkerOffers::Offer* UploadMarkerOffers::offerAt(int batchIndex) const {
    if (!m_keyOf)
        return nullptr;
    const auto it = m_offers.constFind(m_keyOf(batchIndex));
    return it == m_offers.constEnd() ? nullptr : &*it;
}

int UploadMarkerOffers::stateAt(int batchIndex) const {
    const Offer* offer = offerAt(batchIndex);
    return offer ? offer->state : None;
}

int UploadMarkerOffers::countAt(int batchIndex) const {
    const Offer* offer = offerAt(batchIndex);
    return offer ? static_cast<int>(offer->markers.size()) : 0;
}

QString UploadMarkerOffers::textAt(int batchIndex) const {
    const Offer* offer = offerAt(batchIndex);
    return offer ? offer->text : QString();
}

// Failed is let through as well as Offered, so a failed import can be tried again with the
// markers, track and user still in the offer. Adding and Added are refused, which keeps a second
// click from importing twice.
void UploadMarkerOffers::accept(int batchIndex) {
    auto* auth = FirebaseAuthManager::instance();
    const Offer* found = offerAt(batchIndex);
    if (!auth || !found || !found->track || !found->user ||
        (found->state != Offered && found->state != Failed))
        return;
    const QString key = m_keyOf(batchIndex);
    Offer offer = *found;
    offer.state = Adding;
    const markers::ImportTarget target{*offer.track, offer.lengthSeconds, {}};
    const markers::ReadMarkers list = offer.markers;
    const DocumentReference user = *offer.user;
    // Adding is stored before the import starts, so the import's result replaces it and not the
    // other way round. From here on neither `offer` nor `found` may be read.
    put(key, std::move(offer));
    markers::importMarkers(auth->store(), target, list, user, this, [this, key](Result<int> added) {
        auto it = m_offers.find(key);
        if (it == m_offers.end())
            return;
        Offer done = *it;
        if (added) {
            done.state = Added;
            done.text = *added == 1 ? QStringLiteral("Added the file's 1 marker.")
                                    : QStringLiteral("Added the file's %1 markers.").arg(*added);
        } else {
            done.state = Failed;
            done.text =
                QStringLiteral("The markers could not be added: %1").arg(added.error().message);
        }
        put(key, std::move(done));
    });
}

// The entry stays in the hash with state None, which accept refuses. An offer being added cannot
// be put away, since the import's result would bring it back as Added or Failed.
void UploadMarkerOffers::dismiss(int batchIndex) {
    const Offer* found = offerAt(batchIndex);
    if (!found || found->state == Adding)
        return;
    Offer offer = *found;
    offer.state = None;
    put(m_keyOf(batchIndex), std::move(offer));
}

} // namespace tc::ui
