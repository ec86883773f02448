// The front end's storage commands, plugged into the command table.
#pragma once

namespace quenza::lib {
class HandlerRegistry;
}

namespace quenza::storage {

// create_board, get_board, list_boards, save_board, save_elements_patch.
void register_storage_commands(lib::HandlerRegistry& registry);

}  // namespace quenza::storage
