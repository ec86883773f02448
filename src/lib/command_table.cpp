/*
 * Holds the list of commands and answers questions about it: which entry a name belongs to, where
 * an entry stands, and how an argument kind behaves. find_command goes from a name through the
 * index to a position and from there to the entry; command_index goes back from entry to position.
 * The list is built on first use, the index on the first lookup, and both then stay unchanged for
 * the life of the process, so pointers and views handed out remain valid. is_optional and
 * expected_text serve the argument reader in command_args.cpp.
 */
#include "lib/command_table.h"

#include <algorithm>
#include <unordered_map>

namespace quenza::lib {
namespace {

using K = ArgKind;
// Short names to keep the rows readable. `bytes` fills the fourth field of a row; rows that leave
// it out take the default of CommandSpec, and the two that set a fifth field must spell out
// AnswerKind::json to get to it.
constexpr RunMode call = RunMode::in_call;
constexpr RunMode task = RunMode::task;
constexpr AnswerKind bytes = AnswerKind::bytes;

// Never destroyed: detached command tasks refer to their entries and may still
// run while the process exits.
const std::vector<CommandSpec>& table() {
  // The order of a row's arguments counts: they are read in turn and the first failure is
  // reported, so `sign_in` with neither key complains about `email`. A key must be spelled as in
  // the payload and as the handler asks for it, and the kind must fit the handler's type:
  // `gcStartTimestamp`, a u64, is fetched as std::uint64_t. The order of the rows gives each
  // command its index, so a row put in the middle shifts those after it.
  static const std::vector<CommandSpec>* commands = new std::vector<CommandSpec>{
      // Application shell
      {"check_cloud_config", {}, call},
      {"get_user_context", {}, call},
      {"get_window_pin_support", {}, call},
      {"get_window_see_through_mode", {}, call},
      {"pick_export_path", {{"defaultName", K::string}, {"extension", K::string}}, task},
      {"save_export_file", {}, task, AnswerKind::json, true},
      {"set_back_button_active", {{"active", K::boolean}}, call},
      {"set_click_through", {{"bar", K::optional_shape_rect}, {"seq", K::u64}}, task},
      {"set_user_context", {{"userId", K::optional_string}}, call},
      {"set_window_shape", {{"rects", K::optional_shape_rect_list}}, call},
      // Local board storage
      {"check_legacy_data", {}, task},
      {"check_local_boards", {}, task},
      {"claim_local_boards", {{"userId", K::string}}, task},
      {"clear_pending_operations", {}, task},
      {"create_board", {{"name", K::string}, {"isTemplate", K::optional_boolean}}, task},
      {"delete_board", {{"boardId", K::string}}, task},
      {"delete_local_data", {}, task},
      {"get_auto_delete_orphaned_boards", {}, task},
      {"get_board", {{"boardId", K::string}}, task},
      {"get_data_location", {}, task},
      {"get_sync_state", {}, task},
      {"list_boards", {}, task},
      {"list_users", {}, task},
      {"migrate_legacy_data", {}, task},
      {"queue_sync_operation",
       {{"operationType", K::string}, {"targetType", K::string}, {"targetId", K::string},
        {"boardId", K::optional_string}},
       task},
      {"save_board", {{"boardData", K::board_data}}, task},
      {"save_elements_patch",
       {{"board", K::board}, {"changed", K::element_list}, {"removedIds", K::string_list},
        {"viewport", K::optional_viewport}},
       task},
      {"set_auto_delete_orphaned_boards", {{"enabled", K::boolean}}, task},
      {"set_board_placement",
       {{"boardId", K::string}, {"parentId", K::optional_string}, {"sortKey", K::string},
        {"siblingKeys", K::optional_sort_key_items}},
       task},
      {"update_board_parent", {{"boardId", K::string}, {"parentId", K::optional_string}}, task},
      // Local image library
      {"cleanup_orphan_images", {{"gcStartTimestamp", K::u64}}, task},
      {"delete_image", {{"imagePath", K::string}}, task},
      {"list_images", {}, task},
      {"load_image", {{"imagePath", K::string}}, task, bytes},
      {"migrate_images", {}, task},
      {"read_external_image", {{"filePath", K::string}}, task, bytes},
      {"save_image", {}, task, AnswerKind::json, true},
      // Cloud service client
      {"get_account_preferences", {{"userId", K::string}}, task},
      {"invoke_edge_function",
       {{"functionName", K::string}, {"method", K::string}, {"body", K::optional_string}},
       task},
      {"send_feedback", {{"body", K::string}}, task},
      {"set_account_preferences", {{"userId", K::string}, {"preferences", K::json}}, task},
      // Authentication and session
      {"cancel_oauth_sign_in", {}, call},
      {"get_auth_status", {}, task},
      {"reset_password", {{"email", K::string}}, task},
      {"sign_in", {{"email", K::string}, {"password", K::string}}, task},
      {"sign_in_with_oauth", {{"provider", K::string}, {"expectedUserId", K::optional_string}}, task},
      {"sign_out", {}, task},
      {"sign_up", {{"email", K::string}, {"password", K::string}}, task},
      // Cloud sync: pull and sync state
      {"load_cloud_image", {{"storagePath", K::string}}, task, bytes},
      {"sync_from_cloud", {}, task},
      // Cloud sync: push, full sync and conflict resolution
      {"resolve_conflict",
       {{"boardId", K::string}, {"strategy", K::string}, {"conflictCopyId", K::optional_string}},
       task},
      {"sync_all", {}, task},
      {"sync_to_cloud", {{"boardId", K::string}}, task},
      // Realtime channel and offline queue
      {"apply_remote_change", {{"table", K::string}, {"id", K::string}}, task},
      {"offline_clear_queue", {}, task},
      {"offline_get_config", {}, task},
      {"offline_get_connectivity_status", {}, task},
      {"offline_get_pending_count", {}, task},
      {"offline_get_pending_operations", {}, task},
      {"offline_get_queue_summary", {}, task},
      {"offline_get_retry_ready_operations", {}, task},
      {"offline_queue_operation",
       {{"operationType", K::string}, {"boardId", K::string}, {"elementId", K::optional_string},
        {"data", K::json}},
       task},
      {"offline_record_failure", {}, task},
      {"offline_record_success", {}, task},
      {"offline_remove_operation", {{"operationId", K::string}}, task},
      {"offline_update_operation_status",
       {{"operationId", K::string}, {"status", K::string}, {"error", K::optional_string}},
       task},
      {"realtime_socket_connect", {{"url", K::string}, {"onMessage", K::channel}}, task},
      {"realtime_socket_disconnect", {{"id", K::u32}}, call},
      {"realtime_socket_send", {{"id", K::u32}, {"seq", K::u64}, {"message", K::outgoing_message}}, call},
      // Teams and sharing
      {"cancel_team_invite", {{"teamId", K::string}, {"email", K::string}}, task},
      {"create_board_share", {{"request", K::board_share_request}}, task},
      {"create_share_link", {{"request", K::share_link_request}}, task},
      {"create_team_board", {{"teamId", K::string}, {"boardId", K::string}}, task},
      {"delete_board_share", {{"shareId", K::string}}, task},
      {"delete_share_link", {{"linkId", K::string}}, task},
      {"demote_team_member", {{"teamId", K::string}, {"userId", K::string}}, task},
      {"get_share_base_url", {}, task},
      {"get_shared_with_me_boards", {}, task},
      {"get_team", {{"teamId", K::string}}, task},
      {"get_user_team_id", {}, task},
      {"hard_delete_team_board", {{"teamId", K::string}, {"boardId", K::string}}, task},
      {"invite_team_member", {{"teamId", K::string}, {"email", K::string}}, task},
      {"list_board_shares", {{"boardId", K::string}}, task},
      {"list_share_links", {{"boardId", K::string}}, task},
      {"list_team_boards", {{"teamId", K::string}}, task},
      {"load_shared_board", {{"boardId", K::string}}, task},
      {"promote_team_member", {{"teamId", K::string}, {"userId", K::string}}, task},
      {"remove_team_member", {{"teamId", K::string}, {"userId", K::string}}, task},
      {"restore_team_board", {{"teamId", K::string}, {"boardId", K::string}}, task},
      {"soft_delete_team_board", {{"teamId", K::string}, {"boardId", K::string}}, task},
      {"update_board_share", {{"shareId", K::string}, {"accessLevel", K::string}}, task},
      {"update_team_name", {{"teamId", K::string}, {"name", K::string}}, task},
      // Publications, snapshots and cloud images
      {"backfill_cloud_thumbnails", {{"boardId", K::string}, {"candidates", K::thumbnail_candidates}}, task},
      {"get_board_publish_state", {{"boardId", K::string}}, task},
      {"get_board_snapshot", {{"snapshotId", K::string}}, task},
      {"list_board_snapshots", {{"boardId", K::string}}, task},
      {"list_my_publications", {}, task},
      {"list_team_publications", {{"teamId", K::string}}, task},
      {"prepare_publication_renditions", {{"boardId", K::string}}, task},
      {"publish_board", {{"boardId", K::string}, {"slug", K::string}}, task},
      {"regenerate_published_board", {{"boardId", K::string}}, task},
      {"rename_published_board", {{"boardId", K::string}, {"slug", K::string}}, task},
      {"unpublish_board", {{"boardId", K::string}}, task},
      {"upload_image_to_cloud", {{"imagePath", K::string}, {"boardId", K::string}}, task},
  };
  // The same vector on each call; being const it never reallocates, which lets command_index work
  // by subtracting addresses.
  return *commands;
}

// The map's keys are views of the names in the table, not copies, which works because the table is
// never destroyed. The two lengths bound the names worth a search: with the present rows, from 7
// (`sign_in`) to 34 (`offline_get_retry_ready_operations`).
struct Index {
  std::unordered_map<std::string_view, std::size_t> by_name;
  std::size_t min_length = SIZE_MAX;
  std::size_t max_length = 0;

  Index() {
    const auto& commands = table();
    for (std::size_t i = 0; i < commands.size(); ++i) {
      // emplace keeps an entry that is already there, so of two rows with the same name only the
      // first could be found by it.
      by_name.emplace(commands[i].name, i);
      min_length = std::min(min_length, commands[i].name.size());
      max_length = std::max(max_length, commands[i].name.size());
    }
  }
};

const Index& index() {
  static const Index* i = new Index();
  return *i;
}

}  // namespace

std::span<const CommandSpec> command_table() { return table(); }

// `desc` must be the table's own element, as find_command and command_table give it; for a copy
// the subtraction would have no meaning. The entry of `check_cloud_config` gives 0, that of
// `get_user_context` 1.
std::size_t command_index(const CommandSpec& desc) { return static_cast<std::size_t>(&desc - table().data()); }

// Matches the whole name, case included, and gives null for an unknown one. The pointer goes into
// the table itself, so it may be kept and passed to command_index.
const CommandSpec* find_command(std::string_view name) {
  const Index& i = index();
  // Nothing outside the table's name lengths can match; such names (empty,
  // huge) are refused without hashing them.
  if (name.size() < i.min_length || name.size() > i.max_length) return nullptr;
  // A name within the bounds can still miss: `sign_on` is as long as `sign_in` and is turned away
  // only here.
  auto it = i.by_name.find(name);
  return it == i.by_name.end() ? nullptr : &table()[it->second];
}

// For these kinds the argument reader takes a missing key or a null as an empty optional, so the
// list must stay in step with absent() in command_args.cpp. K::json is not on it: `preferences`
// may be null, but the key has to be there.
bool is_optional(ArgKind kind) {
  switch (kind) {
    case K::optional_string:
    case K::optional_boolean:
    case K::optional_viewport:
    case K::optional_shape_rect:
    case K::optional_shape_rect_list:
    case K::optional_sort_key_items:
      return true;
    default:
      return false;
  }
}

// Completes the phrase "invalid type: ..., expected". An optional kind shares the text of its
// plain form, since null never gets as far as a message. convert() asks here only for strings,
// booleans and channels; it words integers and string lists itself, and records report through
// their own readers, so a change to those texts here leaves its messages as they are.
std::string_view expected_text(ArgKind kind) {
  switch (kind) {
    case K::string:
    case K::optional_string: return "a string";
    case K::boolean:
    case K::optional_boolean: return "a boolean";
    case K::u64: return "u64";
    case K::u32: return "u32";
    case K::json: return "any value";
    case K::string_list: return "a sequence of strings";
    // The braces around id stand as they are: this text reaches format as an argument, not as its
    // pattern.
    case K::channel: return "a channel reference \"__CHANNEL__:{id}\"";
    case K::board: return "struct Board";
    case K::board_data: return "struct BoardData";
    case K::optional_viewport: return "struct ViewportState";
    case K::element_list: return "a sequence of Element";
    case K::optional_shape_rect: return "struct ShapeRect";
    case K::optional_shape_rect_list: return "a sequence of ShapeRect";
    case K::share_link_request: return "struct CreateShareLinkRequest";
    case K::board_share_request: return "struct CreateBoardShareRequest";
    case K::thumbnail_candidates: return "a sequence of ThumbnailCandidate";
    case K::outgoing_message: return "an OutgoingMessage";
    case K::optional_sort_key_items: return "a sequence of SortKeyItem";
  }
  // The switch has no default, so a compiler that checks switches over enums can point out a kind
  // left out; this line answers for a value that no case names.
  return "a value";
}

}  // namespace quenza::lib
