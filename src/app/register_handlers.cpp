// The one place where every subsystem's commands join the registry.
#include "app/register_handlers.h"

#include "click_through/click_through.h"
#include "cloud/auth/auth_commands.h"
#include "cloud/client/cloud_commands.h"
#include "cloud/publication_renditions/rendition_commands.h"
#include "cloud/publications/publication_commands.h"
#include "cloud/snapshots/snapshot_commands.h"
#include "cloud/thumbnail_backfill/backfill_commands.h"
#include "cloud/upload/upload_commands.h"
#include "cloud/sync/commands/image_commands.h"
#include "offline_queue/queue_commands.h"
#include "cloud/realtime/remote_change_commands.h"
#include "cloud/realtime_socket/realtime_socket_commands.h"
#include "cloud/sharing/sharing_commands.h"
#include "cloud/sync/element_format.h"
#include "cloud/sync/commands/push_commands.h"
#include "cloud/sync/commands/sync_commands.h"
#include "cloud/team/team_commands.h"
#include "app/remote_pull.h"
#include "data_location/local_data.h"
#include "export/export.h"
#include "lib/handlers.h"
#include "app/pending_commands.h"
#include "app/small_commands.h"
#include "images/images.h"
#include "logging/log.h"
#include "model/json_io.h"
#include "storage/board_tree_commands.h"
#include "storage/storage_commands.h"
#include "storage/sync_state_commands.h"
#include "user_data/user_data_commands.h"
#include "window_shape/window_shape.h"

namespace quenza::app {

// Hands the same registry to each call below in turn. Their results, if they give any, are not
// looked at here, so a problem with a registration shows only in the registry's problems(), which
// default_handlers reads afterwards. A new subsystem's call belongs in this body, because
// default_handlers hands the finished registry out as const.
void register_all_handlers(lib::HandlerRegistry& registry) {
  register_small_commands(registry);
  window_shape::register_window_shape_commands(registry);
  click_through::register_click_through_commands(registry);
  export_file::register_export_commands(registry);
  images::register_image_commands(registry);
  storage::register_storage_commands(registry);
  storage::register_board_tree_commands(registry);
  storage::register_sync_state_commands(registry);
  user_data::register_user_data_commands(registry);
  data_location::register_data_location_commands(registry);
  cloud::register_cloud_client_commands(registry);
  cloud::sync::register_cloud_image_commands(registry);
  cloud::auth::register_auth_commands(registry);
  offline_queue::register_offline_queue_commands(registry);
  cloud::realtime::register_realtime_socket_commands(registry);
  // A board opened from "Shared with me" is converted as the pull converts it.
  cloud::sharing::register_sharing_commands(registry, [](const model::CloudBoard& board,
                                                         const std::vector<cloud::CloudElement>& elements) {
    // Two steps: the cloud board and its elements become a local board, and to_compact then turns
    // that into the result. The sharing commands are given this conversion as a function.
    return model::to_compact(cloud::sync::cloud_board_to_local(board, elements));
  });
  cloud::sync::register_push_commands(registry);
  cloud::sync::register_sync_commands(registry);
  cloud::team::register_team_commands(registry);
  // Takes no registry, since it adds no command: it sets the token, client and pull functions for
  // the realtime code. default_handlers gives the registry out only after this whole body has run,
  // so they are in place before a command is dispatched through it.
  install_remote_pull_services();
  cloud::realtime::register_remote_change_commands(registry);
  cloud::snapshots::register_snapshot_commands(registry);
  cloud::publications::register_publication_commands(registry);
  cloud::renditions::register_rendition_commands(registry);
  cloud::backfill::register_thumbnail_backfill_commands(registry);
  cloud::upload::register_upload_commands(registry);
  register_pending_commands(registry);
}

// The static is initialised by the first call; C++ makes other threads calling meanwhile wait for
// it, so registration runs once and later calls share the same registry.
std::shared_ptr<const lib::HandlerRegistry> default_handlers() {
  static const std::shared_ptr<const lib::HandlerRegistry> registry = [] {
    auto r = std::make_shared<lib::HandlerRegistry>();
    register_all_handlers(*r);
    // A problem is logged and the registry is still returned, so the program goes on with what did
    // register.
    for (const auto& problem : r->problems()) log::error("app_lib", "Command registry: {}", problem);
    return r;
  }();
  return registry;
}

bool dispatch_command(shell::CommandRequest& request) { return lib::dispatch_command_with(request, default_handlers()); }

// The request is taken by value and moved on, whereas dispatch_command works on the caller's own
// request by reference.
void spawn_command_task(shell::CommandRequest request, const lib::Command& command) {
  lib::spawn_command_task(std::move(request), command, default_handlers());
}

}  // namespace quenza::app
