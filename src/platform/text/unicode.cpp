/*
 * Classifies code points as letters or numbers and gives their simple lower case, answering ASCII
 * directly and everything else from range tables. FindRun is the shared lookup: it binary-searches
 * for the last run starting at or before the code point and accepts that run only if the point is
 * no greater than its last.
 */
#include "platform/text/unicode.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace vt::text {
namespace {

enum CharClass : std::uint8_t { kLetter, kNumber };

struct CharRange {
  char32_t first;
  char32_t last;
  CharClass cls;
};

struct LowerRun {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::int32_t stride;
};

#include "platform/text/unicode_tables.inc"

// The run of `table` that holds `cp`, or nullptr.
template <typename Run, std::size_t N>
const Run* FindRun(const Run (&table)[N], char32_t cp) {
  // upper_bound needs each table sorted by first with no overlapping runs; it yields the first run
  // starting after cp, so only the run before it can hold cp.
  const Run* it = std::upper_bound(std::begin(table), std::end(table), cp,
                                   [](char32_t c, const Run& run) { return c < run.first; });
  if (it == std::begin(table)) return nullptr;
  --it;
  return cp <= it->last ? it : nullptr;
}

const CharRange* FindClass(char32_t cp) {
  return FindRun(kCharRanges, cp);
}

}  // namespace

bool IsLetter(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
  const CharRange* range = FindClass(cp);
  return range != nullptr && range->cls == kLetter;
}

bool IsNumber(char32_t cp) {
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  const CharRange* range = FindClass(cp);
  return range != nullptr && range->cls == kNumber;
}

char32_t SimpleLower(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
  const LowerRun* run = FindRun(kLowerRuns, cp);
  // Only every stride-th point from first is lowered: with first 0x100, stride 2 and delta 1,
  // U+0102 becomes U+0103 while U+0101 stays itself.
  if (run == nullptr || (cp - run->first) % static_cast<char32_t>(run->stride) != 0) return cp;
  return static_cast<char32_t>(static_cast<std::int32_t>(cp) + run->delta);
}

}  // namespace vt::text
