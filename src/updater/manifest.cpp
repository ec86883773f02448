/*
 * Turns the served JSON text into a Manifest for one target, failing at the first required thing
 * that is missing or of the wrong type. parse_manifest reads the top-level fields, then picks the
 * target's entry from platforms; text_field does the string lookups and words their errors.
 * Entries for other targets are not looked at.
 */
#include "updater/manifest.h"

#include <boost/json.hpp>

#include "updater/version.h"

namespace quenza::updater {
namespace json = boost::json;
namespace {

Result<std::string> text_field(const json::object& obj, std::string_view key, std::string_view where,
                               bool required) {
  const json::value* v = obj.if_contains(key);
  // An explicit null counts as absent: a required field fails, an optional one such as notes
  // becomes an empty string.
  if (!v || v->is_null()) {
    if (required) return fail("The update manifest has no " + std::string(where) + std::string(key));
    return std::string();
  }
  if (!v->is_string())
    return fail("The update manifest's " + std::string(where) + std::string(key) + " is not a string");
  return std::string(v->get_string());
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view text, std::string_view target) {
  json::error_code ec;
  json::value doc = json::parse(text, ec);
  if (ec) return fail("The update manifest is not valid JSON: " + ec.message());
  const json::object* root = doc.if_object();
  if (!root) return fail("The update manifest is not a JSON object");
  Manifest m;
  m.raw_json = std::string(text);
  m.version = TRY(text_field(*root, "version", "", true));
  if (!parse_version(m.version))
    return fail("The update manifest's version \"" + m.version + "\" is not a version number");
  m.notes = TRY(text_field(*root, "notes", "", false));
  m.pub_date = TRY(text_field(*root, "pub_date", "", false));
  const json::value* platforms = root->if_contains("platforms");
  if (!platforms || !platforms->is_object()) return fail("The update manifest has no platforms");
  const json::value* entry = platforms->get_object().if_contains(target);
  if (!entry) return fail("The update manifest has no package for " + std::string(target));
  if (!entry->is_object()) return fail("The update manifest's entry for " + std::string(target) + " is not an object");
  // Goes in front of the field name in errors, as in "The update manifest has no package for
  // linux-x86_64's url".
  std::string where = "package for " + std::string(target) + "'s ";
  m.url = TRY(text_field(entry->get_object(), "url", where, true));
  m.signature = TRY(text_field(entry->get_object(), "signature", where, true));
  return m;
}

}  // namespace quenza::updater
