// Every element kind of the model is known to every place that reads or
// writes elements: the board file codec, the backend's row format, the
// database's check on element types, and the golden files both this
// program's tests and the page's read. The kinds come from the model's one
// list (kElementTypes); a kind missing anywhere is named with the place.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "cloud/sync/element_format.h"
#include "model/model.h"

namespace quenza::model {
namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

const fs::path kDataDir = fs::path(QUENZA_TEST_DATA_DIR);
const fs::path kSourceDir = kDataDir.parent_path().parent_path();

std::string file_text(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> model_kinds() {
  return {std::begin(kElementTypes), std::end(kElementTypes)};
}

// The element types the latest migration that states `elements_type_known`
// allows, and the file's name.
std::pair<std::set<std::string>, std::string> database_kinds() {
  std::vector<fs::path> migrations;
  for (const auto& entry : fs::directory_iterator(kSourceDir / "backend/supabase/migrations"))
    if (entry.path().extension() == ".sql") migrations.push_back(entry.path());
  std::sort(migrations.begin(), migrations.end());
  const std::regex check(R"(elements_type_known\s+check\s*\(\s*element_type\s+in\s*\(([^)]*)\))",
                         std::regex::icase);
  const std::regex quoted(R"('([^']*)')");
  for (auto it = migrations.rbegin(); it != migrations.rend(); ++it) {
    const std::string text = file_text(*it);
    std::string list;
    for (std::sregex_iterator m(text.begin(), text.end(), check), end; m != end; ++m)
      list = (*m)[1].str();  // the last statement of the file holds
    if (list.empty()) continue;
    std::set<std::string> kinds;
    for (std::sregex_iterator q(list.begin(), list.end(), quoted), end; q != end; ++q)
      kinds.insert((*q)[1].str());
    return {kinds, it->filename().string()};
  }
  return {{}, "no migration"};
}

// The types of the elements of a golden board file, as written there.
std::vector<std::string> golden_types(const std::string& name) {
  std::vector<std::string> out;
  bj::value doc = bj::parse(file_text(kDataDir / "model" / name));
  const bj::array* elements = nullptr;
  if (doc.is_object() && doc.as_object().contains("elements"))
    elements = doc.at("elements").if_array();
  else
    elements = doc.if_array();
  if (!elements) return out;
  for (const bj::value& e : *elements) {
    const bj::value* type = nullptr;
    if (const bj::object* o = e.if_object())
      type = o->if_contains("type") ? o->if_contains("type") : o->if_contains("element_type");
    if (type && type->is_string()) out.emplace_back(type->as_string());
  }
  return out;
}

const std::vector<std::string> kGoldenFiles = {
    "board_all_kinds.input.json", "board_all_kinds.compact.json", "board_all_kinds.pretty.json",
    "board_all_kinds.cloud_rows.json"};

TEST(ElementKinds, EveryKindIsKnownEverywhere) {
  const auto kinds = model_kinds();
  ASSERT_FALSE(kinds.empty());
  auto board = from_text<BoardData>(file_text(kDataDir / "model/board_all_kinds.compact.json"));
  ASSERT_TRUE(board) << board.message();
  const auto [database, migration] = database_kinds();

  std::vector<std::string> missing;
  for (const std::string& kind : kinds) {
    const auto named = [&](std::string_view place) {
      missing.push_back(kind + " missing from " + std::string(place));
    };
    for (const std::string& file : kGoldenFiles) {
      const auto types = golden_types(file);
      if (std::count(types.begin(), types.end(), kind) != 1) named(file + " (once)");
    }

    // The board file codec: the kind reads from its tag and writes it back.
    auto it = std::find_if(board->elements.begin(), board->elements.end(),
                           [&](const Element& e) { return e.type() == kind; });
    if (it == board->elements.end()) {
      named("the board file codec (reading)");
    } else {
      auto again = from_text<Element>(to_compact(*it));
      if (!again || *again != *it || again->type() != kind) named("the board file codec (writing)");

      // The backend's rows: the kind is the row's element_type and reads back as itself.
      cloud::CloudElement row = cloud::sync::local_element_to_cloud(*it, "board-1", "user-1");
      auto back = cloud::sync::cloud_element_to_local(row);
      if (row.elementType != kind || !back || back->type() != kind)
        named("the cloud row format (cloud/sync/element_format)");
    }

    if (!database.contains(kind)) named("the database check elements_type_known (" + migration + ")");
  }
  for (const std::string& type : database)
    if (std::find(kinds.begin(), kinds.end(), type) == kinds.end())
      missing.push_back(type + " allowed by elements_type_known but missing from the model's kinds");
  EXPECT_EQ(missing, std::vector<std::string>{});
}

}  // namespace
}  // namespace quenza::model
