#pragma once

#include "core/records/playlists_record.h"
#include "core/records/sets_record.h"
#include "core/records/tracks_record.h"
#include "core/search/lk_algolia_manager.h"
#include "core/search/search_service.h"

#include <QDebug>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace tc {

// Search hits as records. R is SetsRecord, PlaylistsRecord or TracksRecord;
// each is searched in the index named like its collection ("sets",
// "playlists", "tracks").

// The document data a hit stands for: the record's field keys, in the
// record's order, each read from the attribute of the same name and
// converted (convertAlgoliaParam: references from paths, timestamps from
// milliseconds, numbers; collaborators from maps through fromAlgoliaData; the
// access lists copied; the rest as is). A missing attribute, or one that
// cannot be converted, gives null.
template <typename R> ValueMap algoliaRecordData(const SearchHit& hit);

// The record of a hit: the document hit.objectID in R's collection, made from
// algoliaRecordData exactly as from a stored document, so the record's own
// defaults fill what is none. Throws InvalidPathError for an objectID that
// is not a document id, and ConversionError when an attribute taken as is
// has a type the record refuses (a number as the name).
template <typename R> R fromAlgolia(const SearchHit& hit) {
    return R::getDocumentFromData(algoliaRecordData<R>(hit),
                                  R::collection().document(hit.objectID));
}

// R.search for callers that tell "no hits" from "could not search": as
// search below, but a failed query is answered as its Error (already logged
// by the manager) instead of an empty list.
template <typename R>
void searchReportingFailure(const QString& term,
                            QObject* context,
                            std::function<void(Result<std::vector<R>>)> done,
                            LKAlgoliaManager& manager = LKAlgoliaManager::instance()) {
    const QString index = R::collection().path();
    manager.algoliaQueryReportingFailure(
        index, term, context, [index, done = std::move(done)](Result<std::vector<SearchHit>> hits) {
            if (!hits) {
                done(hits.error());
                return;
            }
            std::vector<R> records;
            records.reserve(hits->size());
            for (const SearchHit& hit : *hits) {
                try {
                    records.push_back(fromAlgolia<R>(hit));
                } catch (const std::exception& e) {
                    qDebug().noquote()
                        << QStringLiteral("Skipping search hit %1/%2: %3")
                               .arg(index, hit.objectID, QString::fromUtf8(e.what()));
                }
            }
            done(std::move(records));
        });
}

// R.search: algoliaQuery on R's index, then fromAlgolia for every hit, in the
// hits' order. A hit that cannot become a record is left out, with the debug
// line "Skipping search hit <index>/<objectID>: <reason>" (so one malformed
// index record never hides the others). A failed query answers an empty
// list, like algoliaQuery.
template <typename R>
void search(const QString& term,
            QObject* context,
            std::function<void(std::vector<R>)> done,
            LKAlgoliaManager& manager = LKAlgoliaManager::instance()) {
    searchReportingFailure<R>(
        term,
        context,
        [done = std::move(done)](Result<std::vector<R>> records) {
            done(records ? std::move(records).value() : std::vector<R>{});
        },
        manager);
}

template <> ValueMap algoliaRecordData<SetsRecord>(const SearchHit& hit);
template <> ValueMap algoliaRecordData<PlaylistsRecord>(const SearchHit& hit);
template <> ValueMap algoliaRecordData<TracksRecord>(const SearchHit& hit);

} // namespace tc
