// What a TOML text holds that the TOML library would take too much stack, time or memory
// for, measured before the library sees it, by a linear scan without recursion beyond the
// depth bound:
// - nesting: the library builds, walks and frees the document by recursion, one call per
//   level, so a text nested deep enough (50,000 dotted key parts fit in 100 kB) overflows
//   the stack of whichever thread reads it;
// - parts of table headers and dotted keys: each part names a table, which the library
//   makes, and at each part it searches the lists of what it has named so far, so a text of
//   many of them takes time that grows with their square (hundreds of thousands of short
//   headers fit in a few MiB), and memory (120 parts in a line of 250 bytes).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <toml++/toml.h>

namespace brackwell::toml_record {

// The deepest nesting a document may have, far beyond any wizard or manifest (those nest
// four or five levels). Every key part, table header part (an array-of-tables header one
// more), array and inline table counts one level on top of the levels that hold it; the
// document's tree is at most twice as deep (a header part may name an array of tables).
inline constexpr std::size_t kMaxNesting = 128;

// The most parts that the table headers and dotted keys of a document may hold together
// (`[a.b]`, `[[a.b]]` and `a.b = 1` hold two each, a key of one part none), far beyond any
// wizard or manifest: a wizard of 500 steps, 1,500 options and 3,000 writes holds 12,500.
inline constexpr std::size_t kMaxKeyParts = 50'000;

// A bound the text passes, and where: the start of the key part or the bracket that opens
// the array or table that goes deeper than the depth bound, or the start of the header or
// dotted key whose parts pass the count; in the library's line and column (characters).
struct PastBound {
  enum class Bound { Nesting, KeyParts };
  Bound bound;
  toml::source_position where;
};

// The first bound the text passes, if any. Strings and comments are skipped as TOML ends
// them; a text broken before that point may be measured more deeply, or with more parts,
// than it would be read, but never less.
std::optional<PastBound> find_past_bounds(std::string_view text,
                                          std::size_t max_depth = kMaxNesting,
                                          std::size_t max_key_parts = kMaxKeyParts);

}  // namespace brackwell::toml_record
