// The page's command that back-fills cloud thumbnails.
#pragma once

namespace quenza::lib {
class HandlerRegistry;
}

namespace quenza::cloud::backfill {
void register_thumbnail_backfill_commands(lib::HandlerRegistry& registry);
}
