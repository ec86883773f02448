#include "cloud/client/cloud_commands.h"

#include <boost/json.hpp>

#include "cloud/client/account_requests.h"
#include "cloud/client/cloud_client.h"
#include "cloud/client/cloud_config.h"
#include "lib/handlers.h"
#include "runtime/runtime.h"

namespace quenza::cloud {
namespace {

using lib::Answer;
using lib::CommandContext;
using runtime::Task;

Task<Result<Answer>> invoke_edge_function_command(CommandContext& c) {
  std::string name = c.args.take<std::string>("functionName");
  std::string method_arg = c.args.take<std::string>("method");
  std::optional<std::string> body = c.args.take<std::optional<std::string>>("body");
  std::string method = CO_TRY(check_edge_function_call(name, method_arg, body));
  auto work = [&]() -> Result<std::string> {
    auto token = current_access_token();
    if (!token) return std::move(token).error();
    auto client = cloud_client_from_env();
    if (!client) return std::move(client).error();
    return invoke_account_function(*client, *token, name, method, body);
  };
  auto text = co_await runtime::run_blocking(work);
  if (!text) co_return std::move(text).error();
  co_return Answer::string(*text);
}

Task<Result<Answer>> send_feedback_command(CommandContext& c) {
  std::string body = c.args.take<std::string>("body");
  auto work = [&] { return send_feedback_report(supabase_url(), body); };
  auto reply = co_await runtime::run_blocking(work);
  if (!reply) co_return std::move(reply).error();
  boost::json::object out{{"status", reply->status}, {"body", reply->body}};
  co_return Answer::json_text(boost::json::serialize(out));
}

Task<Result<Answer>> get_account_preferences_command(CommandContext& c) {
  std::string user_id = c.args.take<std::string>("userId");
  CO_TRY(check_preferences_user_id(user_id));
  auto work = [&]() -> Result<boost::json::value> {
    auto token = current_access_token();
    if (!token) return std::move(token).error();
    auto client = cloud_client_from_env();
    if (!client) return std::move(client).error();
    return get_account_preferences(*client, *token, user_id);
  };
  auto value = co_await runtime::run_blocking(work);
  if (!value) co_return std::move(value).error();
  co_return Answer::json_text(boost::json::serialize(*value));
}

Task<Result<Answer>> set_account_preferences_command(CommandContext& c) {
  std::string user_id = c.args.take<std::string>("userId");
  boost::json::value preferences = c.args.take<boost::json::value>("preferences");
  CO_TRY(check_preferences_user_id(user_id));
  if (auto bad = validate_preferences(preferences)) co_return fail(*bad);
  auto work = [&]() -> Result<void> {
    auto token = current_access_token();
    if (!token) return std::move(token).error();
    auto client = cloud_client_from_env();
    if (!client) return std::move(client).error();
    return set_account_preferences(*client, *token, user_id, preferences);
  };
  auto saved = co_await runtime::run_blocking(work);
  if (!saved) co_return std::move(saved).error();
  co_return Answer::null();
}

}  // namespace

void register_cloud_client_commands(lib::HandlerRegistry& r) {
  r.task("invoke_edge_function", invoke_edge_function_command);
  r.task("send_feedback", send_feedback_command);
  r.task("get_account_preferences", get_account_preferences_command);
  r.task("set_account_preferences", set_account_preferences_command);
}

}  // namespace quenza::cloud
