#pragma once
#include <QString>
#include <array>
#include <cstdint>

// Doubts about a report line that make its kilograms untrustworthy.
enum LineFlag : uint8_t {
    FlagNoPackaging = 1, // no packaging row, or one whose nine values are empty or 0
    FlagOtherUnit = 2,   // invoiced in another unit than the article's
    FlagOverGross = 4,   // primary packaging heavier than the article itself
};
constexpr int kFlagKinds = 3;
// Bit of a flag kind (0..2) and its words, as a count follows them.
inline uint8_t flagBit(int kind) { return uint8_t(1u << kind); }
QString flagWords(int kind);
// Short name of a flag in the list of flagged articles.
QString flagName(int kind);

struct FlagCounts {
    std::array<int, kFlagKinds> lines{};
    int noPackagingArticles = 0;
    bool any() const { return lines[0] + lines[1] + lines[2] > 0; }
};
// "12 linii fara date de ambalaj (3 articole)" and the like; empty for a zero count.
QString flagCountText(const FlagCounts &counts, int kind);
// Which checks did not run because the articles could not be read, and why.
QString checkProblemText(const QString &reason);
