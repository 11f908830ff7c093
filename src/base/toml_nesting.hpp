// How deep a TOML text nests, measured before the TOML library sees it: the library builds,
// walks and frees the document by recursion, one call per level, so a text nested deep
// enough (50,000 dotted key parts fit in 100 kB) overflows the stack of whichever thread
// reads it. A linear scan of the text, without recursion beyond the bound, finds such texts.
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

// Where the text first goes deeper than `max_depth` levels: the start of that key part or
// the bracket that opens that array or table, in the library's line and column (characters).
// Strings and comments are skipped as TOML ends them; a text broken before that point may be
// measured more deeply than it would be read, but never less.
std::optional<toml::source_position> find_too_deep_nesting(std::string_view text,
                                                           std::size_t max_depth = kMaxNesting);

}  // namespace brackwell::toml_record
