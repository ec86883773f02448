// The commands that delete boards and change where they sit in the tree.
#pragma once

namespace quenza::lib {
class HandlerRegistry;
}

namespace quenza::storage {

// delete_board, update_board_parent, set_board_placement.
void register_board_tree_commands(lib::HandlerRegistry& registry);

}  // namespace quenza::storage
