/*
 * Answers a few small commands directly in the call and works out whether cloud sync is
 * configured. The check reads the settings, applies a plain rule over their values, then refines
 * the reasons given and adds the project's details; the JSON writer turns that status into the
 * page's answer.
 */
#include "app/small_commands.h"

#include "cloud/client/cloud_config.h"
#include "json/writer.h"
#include "lib/handlers.h"
#include "data_roots/user_context.h"

namespace quenza::app {
namespace {

struct SetUserContextArgs {
  std::optional<std::string> userId;
};
// Boost.Describe knows only the members listed here, so a field added to the struct must be added
// to this list as well.
BOOST_DESCRIBE_STRUCT(SetUserContextArgs, (), (userId))

struct SetBackButtonActiveArgs {
  bool active = false;
};
BOOST_DESCRIBE_STRUCT(SetBackButtonActiveArgs, (), (active))

}  // namespace

// Tests only for emptiness, not for a well-formed URL or key. An empty URL with the key "k" gives
// one missing entry and isConfigured false; with both empty, the URL's entry comes first.
CloudConfigStatus check_cloud_config_values(std::string_view url, std::string_view key) {
  CloudConfigStatus status;
  if (url.empty()) status.missingConfig.push_back(format("{} environment variable not set", cloud::kSupabaseUrlEnv));
  if (key.empty())
    status.missingConfig.push_back(format("{} environment variable not set", cloud::kSupabaseAnonKeyEnv));
  status.isConfigured = status.missingConfig.empty();
  status.message = status.isConfigured ? "Cloud sync is configured and ready"
                                       : "Cloud sync is not configured. Set environment variables to enable.";
  return status;
}

CloudConfigStatus check_cloud_config() {
  const cloud::CloudSetting url = cloud::supabase_url_setting();
  const cloud::CloudSetting key = cloud::supabase_publishable_key_setting();
  CloudConfigStatus status = check_cloud_config_values(url.value, key.value);
  // A variable that was set but refused is named in place of "not set", so
  // the user learns why their setting did not take.
  auto name_refusal = [&](const cloud::CloudSetting& setting, std::string_view env) {
    // A refused override matters here only when no value is left. With a built-in value in force
    // the setting is not missing, and there is no entry to replace.
    if (!setting.value.empty() || !setting.refused_override) return;
    const std::string not_set = format("{} environment variable not set", env);
    // The entry is found by its exact text, so this wording must stay the same as in
    // check_cloud_config_values.
    for (auto& entry : status.missingConfig)
      if (entry == not_set) entry = *setting.refused_override;
  };
  name_refusal(url, cloud::kSupabaseUrlEnv);
  name_refusal(key, cloud::kSupabaseAnonKeyEnv);
  // Left empty otherwise, even if one of the two is known, so a half-configured project is not
  // reported to the page.
  if (status.isConfigured) {
    status.supabaseUrl = url.value;
    status.supabasePublishableKey = key.value;
  }
  return status;
}

// For a status from check_cloud_config, the answer carries either missingConfig or the URL and
// key, not both.
std::string to_compact_json(const CloudConfigStatus& status) {
  json::Writer w;
  w.begin_object();
  w.key("isConfigured");
  w.boolean(status.isConfigured);
  w.key("message");
  w.string(status.message);
  if (!status.missingConfig.empty()) {
    w.key("missingConfig");
    w.begin_array();
    for (const auto& entry : status.missingConfig) w.string(entry);
    w.end_array();
  }
  if (!status.supabaseUrl.empty()) {
    w.key("supabaseUrl");
    w.string(status.supabaseUrl);
  }
  if (!status.supabasePublishableKey.empty()) {
    w.key("supabasePublishableKey");
    w.string(status.supabasePublishableKey);
  }
  w.end_object();
  return w.take();
}

void register_small_commands(lib::HandlerRegistry& r) {
  r.in_call("check_cloud_config", [](lib::CommandContext&) -> Result<lib::Answer> {
    return lib::Answer::json_text(to_compact_json(check_cloud_config()));
  });
  r.in_call("get_user_context", [](lib::CommandContext&) -> Result<lib::Answer> {
    // With no user set, the page gets the string "local" rather than null.
    return lib::Answer::string(data_roots::current_user_id().value_or("local"));
  });
  r.in_call<SetUserContextArgs>("set_user_context", [](lib::CommandContext&, SetUserContextArgs a) -> Result<lib::Answer> {
    // A failure to set the user leaves through TRY and becomes the command's error; null is
    // answered only on success.
    TRY(data_roots::set_current_user_id(std::move(a.userId)));
    return lib::Answer::null();
  });
  // The page sets up a system back button only on Android; here the command
  // only checks its argument.
  r.in_call<SetBackButtonActiveArgs>("set_back_button_active",
                                     [](lib::CommandContext&, SetBackButtonActiveArgs) -> Result<lib::Answer> { return lib::Answer::null(); });
}

}  // namespace quenza::app
