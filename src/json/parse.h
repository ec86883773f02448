// Parsing JSON text.
#pragma once

#include <string_view>

#include <boost/json/fwd.hpp>

#include "core/result.h"
#include "json/node.h"

namespace quenza::json {

// The strict parse of a whole text into a tree that keeps every member in
// order, repeated keys included. Refused: anything but white space after the
// value, invalid UTF-8 (also through \u escapes that leave a lone
// surrogate), and numbers too large for a 64-bit float, such as 1e400, so
// that no infinity can enter a record. Numbers read to the nearest double.
// The tree's strings may point into `text`, which must outlive it.
Result<Document> parse_strict(std::string_view text, std::size_t max_depth = 128);
// The same parse, also telling in `compact` whether the text is byte for
// byte what Writer(false) writes for the tree: no white space, each string
// with exactly the writer's escapes, each number in the one form the writer
// gives its value (1.0 and not 1 or 1e0 for a float; -0 is not an integer's
// form). Such a text can stand for the compact text of a record that
// json::TreeMatcher finds writes as the tree.
Result<Document> parse_strict(std::string_view text, bool& compact, std::size_t max_depth = 128);

// The reading of command arguments: the strict parse, except that of a key
// repeated within one object only the last value is kept, in the place where
// the key first appeared, and an integer literal beyond 64 bits is a plain
// double. The tree is exactly the one of parse_value's boost value, without
// building that value.
Result<Document> parse_value_tree(std::string_view text, std::size_t max_depth = 128);

// The same parse into a boost value, in which a key repeated within one object
// keeps its last value. Unlike boost::json::parse, every number reads to the
// nearest double.
Result<boost::json::value> parse_value(std::string_view text, std::size_t max_depth = 128);

}  // namespace quenza::json
