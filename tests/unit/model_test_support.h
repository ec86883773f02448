// Helpers for the model's JSON tests: read a text, write it back, and show
// either the written text or the error, so cases fit in tables.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include "json/parse.h"
#include "model/json_io.h"

namespace quenza::model::testing {

// A file of tests/data/model, whole.
inline std::string data_file(const std::string& name) {
  std::ifstream f(std::string(QUENZA_TEST_DATA_DIR) + "/model/" + name, std::ios::binary);
  EXPECT_TRUE(f) << name;
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The element texts of a board file of tests/data/model, as they stand in
// it (key order, integer literals, positional records and unknown keys
// kept).
inline std::vector<std::string> element_texts(const std::string& file) {
  std::vector<std::string> out;
  const boost::json::value doc = boost::json::parse(data_file(file));
  for (const auto& e : doc.as_object().at("elements").as_array()) out.push_back(boost::json::serialize(e));
  return out;
}

// Compact text of the strictly read record, or "error: <message>".
template <class T>
std::string text_round_trip(std::string_view text) {
  auto r = from_text<T>(text);
  if (!r) return "error: " + r.message();
  return to_compact(*r);
}

// The same through a parsed value (the reading of command arguments).
template <class T>
std::string value_round_trip(std::string_view text) {
  auto v = json::parse_value(text);
  if (!v) return "error: " + v.message();
  auto r = from_value<T>(*v);
  if (!r) return "error: " + r.message();
  return to_compact(*r);
}

// An element object with the required shared keys and `extra` appended.
inline std::string element(std::string_view type, std::string_view extra) {
  std::string s = "{\"type\":\"" + std::string(type) +
                  "\",\"id\":\"e\",\"x\":1,\"y\":2,\"width\":30,\"height\":40,\"zIndex\":5";
  if (!extra.empty()) s += "," + std::string(extra);
  return s + "}";
}

// What the compact writer gives for such an element: the shared head, then
// `own` (the kind's keys), then the shared tail.
inline std::string written(std::string_view type, std::string_view own) {
  std::string s = "{\"type\":\"" + std::string(type) +
                  "\",\"id\":\"e\",\"x\":1.0,\"y\":2.0,\"width\":30.0,\"height\":40.0,"
                  "\"rotation\":0.0,\"zIndex\":5";
  if (!own.empty()) s += "," + std::string(own);
  return s + ",\"syncVersion\":1,\"synced\":false}";
}

}  // namespace quenza::model::testing
