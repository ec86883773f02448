// The page's team commands: the twelve that go through the team edge
// functions, and get_user_team_id.
#pragma once

namespace quenza::lib {
class HandlerRegistry;
}

namespace quenza::cloud::team {
void register_team_commands(lib::HandlerRegistry& registry);
}
