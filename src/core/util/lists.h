#pragma once

#include <QList>

#include <cstddef>
#include <utility>
#include <vector>

namespace tc {

// List helpers for building rows and columns of views. Each returns a new
// list and leaves its input unchanged. They work on std::vector and QList
// alike (any container with size, reserve, push_back and iteration).

// The elements with `separator` between every two neighbours:
// [e0, t, e1, t, ..., en]. [] gives [], [a] gives [a].
template <typename Container>
Container divide(const Container& list, const typename Container::value_type& separator) {
    Container out;
    if (list.empty()) {
        return out;
    }
    out.reserve(list.size() * 2 - 1);
    bool first = true;
    for (const auto& element : list) {
        if (!first) {
            out.push_back(separator);
        }
        out.push_back(element);
        first = false;
    }
    return out;
}

// [t, e0, ..., en].
template <typename Container>
Container addToStart(const Container& list, const typename Container::value_type& element) {
    Container out;
    out.reserve(list.size() + 1);
    out.push_back(element);
    for (const auto& e : list) {
        out.push_back(e);
    }
    return out;
}

// [e0, ..., en, t].
template <typename Container>
Container addToEnd(const Container& list, const typename Container::value_type& element) {
    Container out = list;
    out.push_back(element);
    return out;
}

// The (position, element) pairs of the list, positions counted from 0.
template <typename T> std::vector<std::pair<std::size_t, T>> enumerate(const std::vector<T>& list) {
    std::vector<std::pair<std::size_t, T>> out;
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        out.emplace_back(i, list[i]);
    }
    return out;
}

template <typename T> QList<std::pair<qsizetype, T>> enumerate(const QList<T>& list) {
    QList<std::pair<qsizetype, T>> out;
    out.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        out.emplace_back(i, list.at(i));
    }
    return out;
}

} // namespace tc
