// The one place where every subsystem's command handlers join the table.
// A command without a registered handler answers that it is not available
// yet (after its arguments were read).
#include "click_through/click_through.h"
#include "cloud/auth/auth_commands.h"
#include "cloud/client/cloud_commands.h"
#include "cloud/offline_queue/queue_commands.h"
#include "cloud/realtime_socket/realtime_socket_commands.h"
#include "data_location/local_data.h"
#include "export/export.h"
#include "lib/handlers.h"
#include "lib/small_commands.h"
#include "images/images.h"
#include "storage/board_tree_commands.h"
#include "storage/storage_commands.h"
#include "storage/sync_state_commands.h"
#include "user_data/user_data_commands.h"
#include "window_shape/window_shape.h"

namespace quenza::lib {

void register_all_handlers(HandlerRegistry& registry) {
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
  cloud::auth::register_auth_commands(registry);
  cloud::offline_queue::register_offline_queue_commands(registry);
  cloud::realtime::register_realtime_socket_commands(registry);
}

}  // namespace quenza::lib
