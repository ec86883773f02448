/*
 * Handles the page's commands for edge functions, feedback and account preferences. Each handler
 * is a coroutine that moves its arguments into locals, makes its checks, if it has some, and then
 * hands the network work to run_blocking. The work lambdas capture those locals by reference,
 * which holds because the locals live in the coroutine frame while it waits. An error at any step
 * ends the command with that error; otherwise the result is turned into an Answer.
 */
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

struct InvokeEdgeFunctionArgs {
  std::string functionName;
  std::string method;
  std::optional<std::string> body;
};
// Boost.Describe exposes just the members listed here, so a field added to the struct must be
// added to this list too, or code that walks the description will not see it.
BOOST_DESCRIBE_STRUCT(InvokeEdgeFunctionArgs, (), (functionName, method, body))

struct SendFeedbackArgs {
  std::string body;
};
BOOST_DESCRIBE_STRUCT(SendFeedbackArgs, (), (body))

struct GetAccountPreferencesArgs {
  std::string userId;
};
BOOST_DESCRIBE_STRUCT(GetAccountPreferencesArgs, (), (userId))

struct SetAccountPreferencesArgs {
  std::string userId;
  boost::json::value preferences;
};
BOOST_DESCRIBE_STRUCT(SetAccountPreferencesArgs, (), (userId, preferences))

Task<Result<Answer>> invoke_edge_function_command(CommandContext& c, InvokeEdgeFunctionArgs a) {
  std::string name = std::move(a.functionName);
  std::string method_arg = std::move(a.method);
  std::optional<std::string> body = std::move(a.body);
  // Runs before any blocking work, so a refused call never gets as far as looking up the session.
  // From here on the method returned by the check is used, not the raw argument.
  std::string method = CO_TRY(check_edge_function_call(name, method_arg, body));
  auto work = [&]() -> Result<std::string> {
    // The token and client are obtained inside the work, so the session lookup also runs there and
    // not on the coroutine's own thread of control.
    auto [token, client] = TRY(signed_in_client());
    return invoke_account_function(client, token, name, method, body);
  };
  auto text = co_await runtime::run_blocking(work);
  if (!text) co_return std::move(text).error();
  co_return Answer::string(*text);
}

// Needs no signed-in session: only the configured backend URL and the body are passed on.
Task<Result<Answer>> send_feedback_command(CommandContext& c, SendFeedbackArgs a) {
  std::string body = std::move(a.body);
  auto work = [&] { return send_feedback_report(supabase_url(), body); };
  auto reply = co_await runtime::run_blocking(work);
  if (!reply) co_return std::move(reply).error();
  // The page receives the status beside the body, as in {"status":200,"body":"..."}, so it can
  // judge the reply itself.
  boost::json::object out{{"status", reply->status}, {"body", reply->body}};
  co_return Answer::json_text(boost::json::serialize(out));
}

Task<Result<Answer>> get_account_preferences_command(CommandContext& c, GetAccountPreferencesArgs a) {
  std::string user_id = std::move(a.userId);
  CO_TRY(check_preferences_user_id(user_id));
  auto work = [&]() -> Result<boost::json::value> {
    auto [token, client] = TRY(signed_in_client());
    return get_account_preferences(client, token, user_id);
  };
  auto value = co_await runtime::run_blocking(work);
  if (!value) co_return std::move(value).error();
  co_return Answer::json_text(boost::json::serialize(*value));
}

Task<Result<Answer>> set_account_preferences_command(CommandContext& c, SetAccountPreferencesArgs a) {
  std::string user_id = std::move(a.userId);
  boost::json::value preferences = std::move(a.preferences);
  CO_TRY(check_preferences_user_id(user_id));
  // Here a value means a problem: validate_preferences returns the error text, or nothing when the
  // preferences are acceptable. The user id is checked first, so its error wins when both are bad.
  if (auto bad = validate_preferences(preferences)) co_return fail(*bad);
  auto work = [&]() -> Result<void> {
    auto [token, client] = TRY(signed_in_client());
    return set_account_preferences(client, token, user_id, preferences);
  };
  auto saved = co_await runtime::run_blocking(work);
  if (!saved) co_return std::move(saved).error();
  co_return Answer::null();
}

}  // namespace

// The strings are the names the page calls, so renaming one breaks its callers. Each template
// argument must be the argument struct that its handler takes.
void register_cloud_client_commands(lib::HandlerRegistry& r) {
  r.task<InvokeEdgeFunctionArgs>("invoke_edge_function", invoke_edge_function_command);
  r.task<SendFeedbackArgs>("send_feedback", send_feedback_command);
  r.task<GetAccountPreferencesArgs>("get_account_preferences", get_account_preferences_command);
  r.task<SetAccountPreferencesArgs>("set_account_preferences", set_account_preferences_command);
}

}  // namespace quenza::cloud
