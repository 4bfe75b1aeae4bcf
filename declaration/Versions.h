#pragma once
#include <QString>
#include <optional>

// The versions of a period's declaration. The first one of a period is the
// initial declaration; every later one corrects the one before and must say
// why in a note. The screen asks before filing, the record checks again in
// the transaction that takes the version, and the tables refuse a correction
// without a note: all three ask these functions' question.
namespace declaration {

// The version a new declaration takes after the newest one of its period.
inline int nextVersion(std::optional<int> newest) { return newest ? *newest + 1 : 1; }
// A version after the first corrects the declaration before it.
inline bool isCorrection(int version) { return version > 1; }
// A correction without a note (spaces do not count) is refused.
inline bool noteMissing(int version, const QString &note) { return isCorrection(version) && note.trimmed().isEmpty(); }

} // namespace declaration
