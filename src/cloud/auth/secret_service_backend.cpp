// The Secret Service through libsecret. Its synchronous calls block on
// D-Bus, which is why the keyring module only calls them on the blocking
// pool under its time limit.
#include <libsecret/secret.h>

#include <mutex>

#include "cloud/auth/keyring.h"

namespace quenza::cloud::auth {
namespace {

// Shared by searching, storing and clearing, so they agree on attribute names and types.
// DONT_MATCH_NAME makes lookups go by attributes alone, without requiring the schema name on the
// item. The entry with the null name ends the attribute list and must stay last.
const SecretSchema* quenza_schema() {
  static const SecretSchema schema = {
      "com.quenza.desktop",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"generation", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"stored_at", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"data_folder", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Attributes in the form libsecret takes, held for the length of one call. Keys and values are
// duplicated with g_strdup because the table frees both with g_free; the destructor drops the
// table's only reference held here.
struct HashTable {
  GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  explicit HashTable(const KeyringAttributes& attributes) {
    for (const auto& [k, v] : attributes) g_hash_table_insert(table, g_strdup(k.c_str()), g_strdup(v.c_str()));
  }
  ~HashTable() { g_hash_table_unref(table); }
};

// Takes ownership of the error: the text is copied out before the error is freed, so the caller's
// pointer dangles afterwards and must be set to null before it is used again. A null error gives
// "unknown error".
std::string take_message(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

class SecretServiceBackend final : public KeyringBackend {
 public:
  Result<std::vector<KeyringItem>> search(const KeyringAttributes& match) override {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) return fail(take_message(error));
    HashTable attrs(match);
    // SEARCH_ALL asks for every match instead of just the first. There is no unlock flag, so a
    // locked item is still listed, marked by its locked field, rather than causing an unlock
    // prompt.
    GList* found = secret_service_search_sync(
        service, quenza_schema(), attrs.table,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error);
    g_object_unref(service);
    // Success is judged by error and not by the list, because a null list is simply a search with
    // no matches and yields an empty vector.
    if (error) {
      g_list_free_full(found, g_object_unref);
      return fail(take_message(error));
    }
    std::vector<KeyringItem> items;
    for (GList* l = found; l; l = l->next) {
      auto* item = SECRET_ITEM(l->data);
      KeyringItem out;
      out.locked = secret_item_get_locked(item);
      // The attribute table comes with its own reference, so it is unreffed here once its strings
      // have been copied into out.
      if (GHashTable* a = secret_item_get_attributes(item)) {
        GHashTableIter it;
        gpointer k, v;
        g_hash_table_iter_init(&it, a);
        while (g_hash_table_iter_next(&it, &k, &v))
          out.attributes.emplace(static_cast<const char*>(k), static_cast<const char*>(v));
        g_hash_table_unref(a);
      }
      // An item without a loaded secret gives null here, and a value that is not text gives null
      // from secret_value_get_text. In both cases the item is still returned, with secret left at
      // its default.
      if (SecretValue* value = secret_item_get_secret(item)) {
        if (const gchar* text = secret_value_get_text(value)) out.secret = text;
        secret_value_unref(value);
      }
      items.push_back(std::move(out));
    }
    g_list_free_full(found, g_object_unref);
    return items;
  }

  Result<void> store(const KeyringAttributes& attributes, std::string_view label,
                     std::string_view secret) override {
    GError* error = nullptr;
    HashTable attrs(attributes);
    // A string_view need not end in a NUL, while libsecret reads C strings, so both are copied
    // first. An item in the default collection with the same attributes is updated rather than
    // duplicated.
    std::string label_text(label), secret_text(secret);
    gboolean stored = secret_password_storev_sync(quenza_schema(), attrs.table, SECRET_COLLECTION_DEFAULT,
                                                  label_text.c_str(), secret_text.c_str(), nullptr, &error);
    if (!stored || error) return fail(take_message(error));
    return ok();
  }

  // Deletes the matches that do not carry the attribute named by absent, whatever its value would
  // be. With absent = "generation", an item holding only service and username goes, and one that
  // also has a generation stays.
  Result<bool> clear_without(const KeyringAttributes& match, std::string_view absent) override {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) return fail(take_message(error));
    HashTable attrs(match);
    // Secrets are not loaded, since the choice rests on attribute names alone.
    GList* found = secret_service_search_sync(service, quenza_schema(), attrs.table, SECRET_SEARCH_ALL, nullptr,
                                              &error);
    g_object_unref(service);
    if (error) {
      g_list_free_full(found, g_object_unref);
      return fail(take_message(error));
    }
    const std::string absent_name(absent);
    bool removed = false;
    std::string failure;
    for (GList* l = found; l; l = l->next) {
      auto* item = SECRET_ITEM(l->data);
      bool carries = false;
      if (GHashTable* a = secret_item_get_attributes(item)) {
        carries = g_hash_table_contains(a, absent_name.c_str());
        g_hash_table_unref(a);
      }
      if (carries) continue;
      // One failed deletion does not stop the loop. The last failure's message is returned at the
      // end, so an error result can still mean that some items were removed.
      if (secret_item_delete_sync(item, nullptr, &error)) {
        removed = true;
      } else if (error) {
        failure = take_message(error);
        // GLib calls expect the error pointer to be null on entry, and take_message has just freed
        // this one.
        error = nullptr;
      }
    }
    g_list_free_full(found, g_object_unref);
    if (!failure.empty()) return fail(failure);
    return removed;
  }

  Result<bool> clear(const KeyringAttributes& match) override {
    GError* error = nullptr;
    HashTable attrs(match);
    gboolean removed = secret_password_clearv_sync(quenza_schema(), attrs.table, nullptr, &error);
    // Only error marks a failure; FALSE without an error means nothing was removed and is answered
    // as false.
    if (error) return fail(take_message(error));
    return removed != FALSE;
  }
};

}  // namespace

std::shared_ptr<KeyringBackend> secret_service_backend() {
  static auto backend = std::make_shared<SecretServiceBackend>();
  return backend;
}

}  // namespace quenza::cloud::auth
