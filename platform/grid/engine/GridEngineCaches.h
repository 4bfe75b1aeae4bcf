// The engine's per-column caches and sums, shared by the files that make up
// GridEngine (order and groups, filter, sums); nothing else includes it.
#pragma once
#include "platform/grid/engine/GridEngine.h"
#include "platform/pg/Chunks.h"
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace grid {

// Sizes a vector for n values with its memory taken in one call
// (pg::prefault): the scratch of a sort over a million rows would otherwise
// fault in 4 KB at a time, which on a virtual machine costs more than the
// sort's own passes.
template <class T>
void sizeFor(std::vector<T> &v, size_t n)
{
    v.reserve(n);
    pg::prefault(v.data(), n * sizeof(T));
    v.resize(n);
}

// Text as the case-insensitive conditions compare it: case-folded, in
// normalisation form C (a letter typed with a combining mark is the
// composed letter), and s and t with a cedilla read as the comma-below
// letters Romanian text writes them with, since older keyboards and code
// pages produce the one and today's the other. Nothing else is folded:
// "s" stays apart from "ș".
QString matchFold(const QString &text);

// Distinct values of a text column, folded by matchFold, as UTF-8: the column codes
// its rows as they arrive, so a pattern is matched once per distinct value
// instead of once per row. The values lie one after another in one buffer,
// so a column of a hundred thousand document numbers is folded without a
// hundred thousand allocations.
struct GridEngine::Dict {
    uint64_t generation = 0, revision = 0;
    size_t ids = 0;
    std::string text;        // the folded values, one after another
    // Per code, where its value ends in text; [0] (no value) empty. 64 bits:
    // folding may lengthen a value, so a column near its 4 GB of text could
    // pass 32 bits here.
    std::vector<size_t> end;
    std::string_view folded(size_t id) const
    {
        const size_t begin = id ? end[id - 1] : 0;
        return {text.data() + begin, end[id] - begin};
    }
};

// An order-preserving unsigned key per row; 0 is null, the smallest value.
struct GridEngine::Keys {
    uint64_t generation = 0, revision = 0;
    size_t rows = 0;
    std::vector<uint64_t> key;
};

// The sort's working memory, kept from one sort to the next while the rows
// are sorted or grouped: taken afresh, the tens of megabytes a sort of a
// million rows moves through would be zeroed by the system page by page at
// every header click.
struct GridEngine::SortScratch {
    std::vector<uint64_t> words, wordsTmp;
    std::vector<std::pair<uint64_t, uint32_t>> pairs, pairsTmp;
    std::vector<uint32_t> order;
};

// One key of the order: the group columns first, then the sort column.
struct GridEngine::SortPart {
    const std::vector<uint64_t> *key;
    bool desc;
};

struct GridEngine::Sum {
    bool exact = false;
    int scale = 0;
    pg::int128 units = 0; // exact: value * 10^scale; 128 bits never overflow here
    long double approx = 0;
};

struct GridEngine::FullSum {
    uint64_t generation = 0, revision = 0;
    size_t rows = 0;
    Sum sum;
};

} // namespace grid
