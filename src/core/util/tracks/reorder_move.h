#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace tc {

// Moves the entry at `oldIndex` of `list` to the place a reorderable list
// reports as `newIndex`: a position counted before the entry is taken out,
// from 0 (before the first entry) to list.size() (after the last). So a new
// index above the old one is first lowered by 1, then the entry is taken out
// and inserted there. Moving the first of three to the end is (0, 3) and
// gives [b, c, a]; the last to the top is (2, 0) and gives [c, a, b].
//
// Indexes outside the list: an old index that names no entry leaves the list
// as it is; a new index is clamped to [0, list.size()].
template <typename T> void moveReorderedEntry(std::vector<T>& list, int oldIndex, int newIndex) {
    const auto size = static_cast<int>(list.size());
    if (oldIndex < 0 || oldIndex >= size)
        return;
    newIndex = newIndex < 0 ? 0 : (newIndex > size ? size : newIndex);
    if (oldIndex < newIndex)
        --newIndex;
    T entry = std::move(list[static_cast<size_t>(oldIndex)]);
    list.erase(list.begin() + oldIndex);
    list.insert(list.begin() + newIndex, std::move(entry));
}

} // namespace tc
