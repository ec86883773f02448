// The page's command for a cloud picture it could not find locally:
// load_cloud_image downloads it into the images folder (unless it is already
// there) and answers its bytes.
#pragma once

namespace quenza::lib {
class HandlerRegistry;
}

namespace quenza::cloud::sync {
void register_cloud_image_commands(lib::HandlerRegistry& registry);
}
