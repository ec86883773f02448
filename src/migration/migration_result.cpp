/*
 * Turns a migration result into one JSON object by sending its members to a writer in a fixed
 * order. Zero counts and empty strings are written too, so the set of keys never varies.
 */
#include "migration/migration_result.h"

#include "json/writer.h"

namespace quenza::migration {

std::string to_json(const MigrationResult& r) {
  json::Writer w;
  w.begin_object();
  w.key("migrated");
  w.boolean(r.migrated);
  w.key("boards_count");
  w.uinteger(r.boards_count);
  w.key("images_count");
  w.uinteger(r.images_count);
  w.key("destination");
  w.string(r.destination);
  w.key("timestamp");
  w.string(r.timestamp);
  w.key("boards_skipped_conflicts");
  w.uinteger(r.boards_skipped_conflicts);
  w.key("files_skipped_conflicts");
  w.uinteger(r.files_skipped_conflicts);
  w.end_object();
  return w.take();
}

}  // namespace quenza::migration
