// claim_local_boards, check_legacy_data, migrate_legacy_data.
#pragma once

namespace quenza::lib {
class HandlerRegistry;
}

namespace quenza::user_data {

void register_user_data_commands(lib::HandlerRegistry& registry);

}  // namespace quenza::user_data
