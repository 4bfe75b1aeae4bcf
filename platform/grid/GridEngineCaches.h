// The engine's per-column caches and sums, shared by the files that make up
// GridEngine (order and groups, filter, sums); nothing else includes it.
#pragma once
#include "GridEngine.h"
#include <QString>
#include <cstdint>
#include <vector>

namespace grid {

// Distinct values of a text column, case-folded: the column codes its rows
// as they arrive, so a pattern is matched once per distinct value instead of
// once per row.
struct GridEngine::Dict {
    uint64_t generation = 0, revision = 0;
    size_t ids = 0;
    std::vector<QString> folded; // per code; [0] (no value) empty
};

// An order-preserving unsigned key per row; 0 is null, the smallest value.
struct GridEngine::Keys {
    uint64_t generation = 0, revision = 0;
    size_t rows = 0;
    std::vector<uint64_t> key;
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
