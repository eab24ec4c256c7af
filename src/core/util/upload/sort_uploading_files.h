#pragma once

#include "core/schema/structs/uploaded_file_struct.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tc {

// Whether `a` started uploading after `b`; false when either has no start
// time.
inline bool uploadStartedAfter(const UploadedFileStruct& a, const UploadedFileStruct& b) {
    return a.uploadStartedAt() && b.uploadStartedAt() &&
           *a.uploadStartedAt() > *b.uploadStartedAt();
}

// A copy of the upload list for display, the latest upload first.
//
// Records without a start time compare equal to every other record. That
// relation is not transitive (a record without a time equals both of two
// records that differ), so it cannot drive a general sort. Instead the
// records without a start time keep their places, and the records with one
// are sorted into the remaining places, latest first; records that started at
// the same instant keep their list order. A list whose records all have start
// times is simply sorted latest first. Works on std::vector and QList.
template <typename Container>
Container sortUploadingFilesDescByUploadStartedAt(const Container& files) {
    std::vector<UploadedFileStruct> timed;
    std::vector<std::size_t> places;
    std::size_t position = 0;
    for (const auto& file : files) {
        if (file.uploadStartedAt()) {
            timed.push_back(file);
            places.push_back(position);
        }
        ++position;
    }
    std::stable_sort(timed.begin(), timed.end(), uploadStartedAfter);
    Container out = files;
    auto it = out.begin();
    std::size_t at = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
        std::advance(it, static_cast<std::ptrdiff_t>(places[i] - at));
        at = places[i];
        *it = timed[i];
    }
    return out;
}

} // namespace tc
