// The strict parse of a large text in parts at once: its largest array's
// items in runs, each on its own thread into its own arena, then the rest of
// the text with the array's place filled by the runs' items. It gives the
// very tree (and the very answer about the text's form) of the parse in one
// pass; on any failure, or any doubt, it gives nothing and the parse in one
// pass runs instead, so that every error is that parse's own.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "json/node.h"

namespace quenza::json {

class CompactMatcher;

namespace detail {

// The parse in one pass. `form`, when given, is told every token.
Result<Document> parse_whole(std::string_view text, std::size_t max_depth, bool last_key_wins,
                             CompactMatcher* form);

// The parse in parts; none when the text is below the size for it, has no
// array worth splitting, or a part fails. `compact`, when given, is set as parse_strict sets it.
std::optional<Document> parse_in_parts(std::string_view text, std::size_t max_depth, bool last_key_wins,
                                       bool* compact);

// From how many bytes of text the parse goes in parts, and into how many
// runs of items (0: twice the threads that may work at once, and no split
// where only one may). Tests and benchmarks set it; the app keeps the default.
struct PartsSetting {
  std::size_t from_bytes = 256 * 1024;
  std::size_t runs = 0;
};
PartsSetting parts_setting();
void set_parts_setting(PartsSetting setting);

// The pieces, in strict_parser.cpp with the tree's builder.
//
// The items of an array from `begin` to `end` of `text` (just after its '['
// or a comma between its items, up to a comma or its ']'), each parsed as a
// whole text with `max_depth` levels left, appended to `items`, allocating
// from `arena`. `form`, when given, is a CompactMatcher::items of that run.
// False when the whole parse would refuse them.
bool parse_items(std::string_view text, std::size_t begin, std::size_t end, std::size_t max_depth,
                 bool last_key_wins, CompactMatcher* form, std::pmr::memory_resource* arena,
                 std::vector<Node>& items);
// The text but the items of the array from `open` ('[') to `close` (']'),
// inside `depth` objects and arrays, whose place `items` fills (in `doc`'s
// arena or in one it adopts). `items_in_form`: the matchers of every run
// found it in form. The tree goes to `doc`'s root. False when the whole
// parse would refuse the text.
bool parse_around(std::string_view text, std::size_t open, std::size_t close, std::size_t depth,
                  std::span<const Node> items, bool items_in_form, std::size_t max_depth, bool last_key_wins,
                  CompactMatcher* form, Document& doc);

}  // namespace detail
}  // namespace quenza::json
