/*
 * Pins down the command table of the program and the way names are looked up in it. The expected
 * names, run modes, answer kinds and argument lists are written out by hand and compared with the
 * default registry, so adding, renaming or changing a command means editing the lists here too.
 * The routing tests then check that only an exact name is accepted and that a refused request is
 * left untouched. The last tests cover repeated declarations, first in a small registry and then
 * in the program's own.
 */
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/register_handlers.h"
#include "dispatch_fakes.h"
#include "lib/handlers.h"

namespace quenza::lib {
namespace {

using testing::Call;
using testing::RecordedAnswer;

// Every command of the front end.
const char* const kAllCommands[] = {
    "check_cloud_config", "get_user_context", "get_window_pin_support", "get_window_see_through_mode",
    "pick_export_path", "save_export_file", "set_back_button_active", "set_click_through", "set_user_context",
    "set_window_shape", "check_legacy_data", "check_local_boards", "claim_local_boards",
    "clear_pending_operations", "create_board", "delete_board", "delete_local_data",
    "get_auto_delete_orphaned_boards", "get_board", "get_data_location", "get_sync_state", "list_boards",
    "list_users", "migrate_legacy_data", "queue_sync_operation", "save_board", "save_elements_patch",
    "set_auto_delete_orphaned_boards", "set_board_placement", "update_board_parent", "cleanup_orphan_images",
    "delete_image", "list_images", "load_image", "migrate_images", "read_external_image", "save_image",
    "get_account_preferences", "invoke_edge_function", "send_feedback", "set_account_preferences",
    "cancel_oauth_sign_in", "get_auth_status", "reset_password", "sign_in", "sign_in_with_oauth", "sign_out",
    "sign_up", "load_cloud_image", "sync_from_cloud", "resolve_conflict", "sync_all", "sync_to_cloud",
    "apply_remote_change", "offline_clear_queue", "offline_get_config", "offline_get_connectivity_status",
    "offline_get_pending_count", "offline_get_pending_operations", "offline_get_queue_summary",
    "offline_get_retry_ready_operations", "offline_queue_operation", "offline_record_failure",
    "offline_record_success", "offline_remove_operation", "offline_update_operation_status",
    "realtime_socket_connect", "realtime_socket_disconnect", "realtime_socket_send", "cancel_team_invite",
    "create_board_share", "create_share_link", "create_team_board", "delete_board_share", "delete_share_link",
    "demote_team_member", "get_share_base_url", "get_shared_with_me_boards", "get_team", "get_user_team_id",
    "hard_delete_team_board", "invite_team_member", "list_board_shares", "list_share_links",
    "list_team_boards", "load_shared_board", "promote_team_member", "remove_team_member",
    "restore_team_board", "soft_delete_team_board", "update_board_share", "update_team_name",
    "backfill_cloud_thumbnails", "get_board_publish_state", "get_board_snapshot", "list_board_snapshots",
    "list_my_publications", "list_team_publications", "prepare_publication_renditions", "publish_board",
    "regenerate_published_board", "rename_published_board", "unpublish_board", "upload_image_to_cloud",
};

// Commands named here must be declared in_call, and the others must not be. The transparent
// comparator allows lookups by string view without building a std::string.
const std::set<std::string, std::less<>> kInCall = {
    "check_cloud_config", "get_user_context", "get_window_pin_support", "get_window_see_through_mode",
    "set_back_button_active", "set_user_context", "set_window_shape", "cancel_oauth_sign_in",
    "realtime_socket_disconnect", "realtime_socket_send",
};

// Returns a pointer into the registry, or null for an unknown name, so callers check it before
// use.
const Command* command(std::string_view name) { return app::default_handlers()->find(name); }

TEST(CommandRegistry, HoldsEveryCommandOnceWithItsRunMode) {
  const auto& commands = app::default_handlers()->commands();
  // Stops early on a wrong size. Together with the uniqueness check in the loop and the set
  // comparison after it, this shows that the table and the list hold the same names, each once.
  ASSERT_EQ(commands.size(), std::size(kAllCommands));
  ASSERT_EQ(commands.size(), 104u);
  std::set<std::string_view> declared;
  std::size_t in_call = 0;
  for (const Command& c : commands) {
    // insert reports false in its second member when the name was already there, which exposes a
    // command listed twice.
    EXPECT_TRUE(declared.insert(c.declaration.name).second) << c.declaration.name;
    bool expect_in_call = kInCall.count(c.declaration.name) > 0;
    EXPECT_EQ(c.declaration.run == RunMode::in_call, expect_in_call) << c.declaration.name;
    // The comparison adds 1 or 0, so the loop counts the in-call commands as it goes.
    in_call += c.declaration.run == RunMode::in_call;
    // Compares addresses, not contents: lookup by name must lead to this very entry, and
    // default_handlers must hand out the same registry on each call.
    EXPECT_EQ(command(c.declaration.name), &c);
  }
  EXPECT_EQ(declared, std::set<std::string_view>(std::begin(kAllCommands), std::end(kAllCommands)));
  // Ten is also the size of kInCall. As the names are unique and each in-call command was found in
  // that set, no name in it is left without a command.
  EXPECT_EQ(in_call, 10u);
}

TEST(CommandRegistry, NamesAreSevenToThirtyFourBytes) {
  // The minimum starts at the largest size_t, so the first name replaces it. The bounds come from
  // names such as sign_in with 7 bytes and offline_get_retry_ready_operations with 34.
  std::size_t shortest = SIZE_MAX, longest = 0;
  for (const auto& c : app::default_handlers()->commands()) {
    shortest = std::min(shortest, c.declaration.name.size());
    longest = std::max(longest, c.declaration.name.size());
  }
  EXPECT_EQ(shortest, 7u);
  EXPECT_EQ(longest, 34u);
}

TEST(CommandRegistry, OnlyTheThreeFileReadersAnswerBytesAndTwoCommandsReadTheirOwnBody) {
  std::set<std::string_view> bytes, raw;
  for (const auto& c : app::default_handlers()->commands()) {
    if (c.declaration.answer == AnswerKind::bytes) bytes.insert(c.declaration.name);
    // A command that reads its own body must not declare arguments as well, because nothing would
    // be read into them from a raw payload.
    if (c.declaration.raw_body) {
      raw.insert(c.declaration.name);
      EXPECT_TRUE(c.declaration.args.empty()) << c.declaration.name;
    }
  }
  // Parentheses again protect the commas in the braces from the macro. Comparing whole sets
  // catches an extra command as well as a missing one.
  EXPECT_EQ(bytes, (std::set<std::string_view>{"load_image", "read_external_image", "load_cloud_image"}));
  EXPECT_EQ(raw, (std::set<std::string_view>{"save_image", "save_export_file"}));
}

TEST(CommandRegistry, ArgumentsInReadingOrderWithTheirTypesAsThePageWritesThem) {
  struct Arg {
    std::string_view key;
    std::string_view type;
    // False by default, so an entry with only a key and a type stands for a required argument.
    bool optional = false;
  };
  struct Case {
    const char* command;
    std::vector<Arg> args;
  };
  // Order matters, since arguments are compared by position. The type names are those of the page:
  // integers appear as number, lists as the element type with [], and free-form values as unknown.
  // An optional argument keeps its plain type and is marked only by the flag. list_boards stands
  // for a command without arguments.
  const Case cases[] = {
      {"save_elements_patch",
       {{"board", "Board"}, {"changed", "Element[]"}, {"removedIds", "string[]"}, {"viewport", "ViewportState", true}}},
      {"set_board_placement",
       {{"boardId", "string"}, {"parentId", "string", true}, {"sortKey", "string"}, {"siblingKeys", "SortKeyItem[]", true}}},
      {"set_click_through", {{"bar", "ShapeRect", true}, {"seq", "number"}}},
      {"set_window_shape", {{"rects", "ShapeRect[]", true}}},
      {"realtime_socket_send", {{"id", "number"}, {"seq", "number"}, {"message", "OutgoingMessage"}}},
      {"realtime_socket_connect", {{"url", "string"}, {"onMessage", "Channel"}}},
      {"offline_queue_operation",
       {{"operationType", "string"}, {"boardId", "string"}, {"elementId", "string", true}, {"data", "unknown"}}},
      {"backfill_cloud_thumbnails", {{"boardId", "string"}, {"candidates", "ThumbnailCandidate[]"}}},
      {"create_share_link", {{"request", "CreateShareLinkRequest"}}},
      {"create_board_share", {{"request", "CreateBoardShareRequest"}}},
      {"cleanup_orphan_images", {{"gcStartTimestamp", "number"}}},
      {"set_account_preferences", {{"userId", "string"}, {"preferences", "unknown"}}},
      {"create_board", {{"name", "string"}, {"isTemplate", "boolean", true}}},
      {"save_board", {{"boardData", "BoardData"}}},
      {"list_boards", {}},
  };
  for (const auto& c : cases) {
    const Command* found = command(c.command);
    // A missing command ends the test here, before the null pointer would be dereferenced.
    ASSERT_NE(found, nullptr) << c.command;
    const auto& args = found->declaration.args;
    // Equal sizes are required before the loop, which indexes both lists with the same counter.
    ASSERT_EQ(args.size(), c.args.size()) << c.command;
    for (std::size_t i = 0; i < c.args.size(); ++i) {
      EXPECT_EQ(args[i].key, c.args[i].key) << c.command;
      EXPECT_EQ(args[i].type, c.args[i].type) << c.command << " " << c.args[i].key;
      EXPECT_EQ(args[i].optional, c.args[i].optional) << c.command << " " << c.args[i].key;
    }
  }
}

TEST(DispatchRouting, MatchesWholeNamesExactlyAndLeavesOthersUnanswered) {
  // Near misses of list_boards: other case, a blank at either end, and shorter prefixes. The empty
  // name and a plugin-style name must be refused as well.
  const char* const refused[] = {"List_boards", "list_boards ", " list_boards", "list_board", "list",
                                 "", "plugin:fs|read_file", "LIST_BOARDS",
                                };
  for (const char* name : refused) {
    Call call = Call::json(name, "{}");
    EXPECT_FALSE(app::dispatch_command(call.request)) << name;
    // The request must keep its responder after a refusal, with no answer sent, so that the caller
    // can still answer it. This line also depends on the responder not having been moved away.
    EXPECT_FALSE(call.request.responder->answered()) << name;
    EXPECT_EQ(call.sink->count(), 0u);
  }
  // The name has 11 letters, and the explicit length 12 keeps the zero byte after them. Without
  // the length, std::string would stop at that byte and the name would match.
  Call nul(std::string("list_boards\0", 12), boost::json::object());
  EXPECT_FALSE(app::dispatch_command(nul.request));
  // A very long name must be turned down like any other unknown one.
  Call long_name(std::string(100000, 'a'), boost::json::object());
  EXPECT_FALSE(app::dispatch_command(long_name.request));

  Call ok = Call::json("list_boards", "{}");
  // The exact name is accepted, which shows that the refusals above came from the names. Without
  // handlers the answer is fixed and no boards are read.
  EXPECT_TRUE(dispatch_command_with(ok.request, app::default_handlers()->without_handlers()));
  EXPECT_EQ(ok.sink->wait().text, R"("Command `list_boards` is not available yet")");
}

TEST(DispatchRouting, NotFoundMessageNamesTheCommand) {
  // The wrong name is repeated as the page sent it, with no prefix or quotes.
  EXPECT_EQ(command_not_found_message("list_bords"), "Command list_bords not found");
}

TEST(HandlerRegistryTest, RecordsASecondDeclarationAndKeepsTheFirst) {
  auto r = std::make_shared<HandlerRegistry>();
  // Three declarations of one name follow, answering true, answering false, and having no handler
  // at all. The first must survive the other two, even though they differ from it in handler or
  // run mode.
  r->task("list_boards", [](CommandContext&) -> runtime::Task<Result<Answer>> { co_return Answer::boolean(true); });
  r->in_call("list_boards", [](CommandContext&) -> Result<Answer> { return Answer::boolean(false); });
  r->declare("list_boards", RunMode::task);
  // One problem is recorded for each repeated declaration, so two for three attempts. A repeat
  // neither throws nor replaces anything.
  EXPECT_EQ(r->problems().size(), 2u);
  ASSERT_EQ(r->commands().size(), 1u);
  Call call = Call::json("list_boards", "{}");
  EXPECT_TRUE(dispatch_command_with(call.request, r));
  // The first handler answers true and the second false, so the text shows which of them was kept.
  EXPECT_EQ(call.sink->wait().text, "true");
}

TEST(HandlerRegistryTest, TheProgramsDeclarationsAreEachMadeOnce) {
  auto handlers = app::default_handlers();
  // The message after << is evaluated only when the check fails, and then the list is not empty,
  // so calling front() is valid there.
  EXPECT_TRUE(handlers->problems().empty()) << handlers->problems().front();
  // For these four, the run mode alone is not enough: the program's registry must also hold an
  // in-call handler.
  for (const char* name : {"check_cloud_config", "get_user_context", "set_user_context", "set_back_button_active"})
    EXPECT_TRUE(command(name)->in_call) << name;
}

}  // namespace
}  // namespace quenza::lib
