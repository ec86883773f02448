// The page's command for a cloud picture it could not find locally:
// load_cloud_image downloads it into the images folder (unless it is already
// there) and answers its bytes.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "data_roots/data_roots.h"

namespace quenza::lib {
class HandlerRegistry;
}

namespace quenza::cloud::sync {

void register_cloud_image_commands(lib::HandlerRegistry& registry);

// The command's work, blocking: the picture's bytes from the images folder of
// the current data root, downloaded first when it is not there yet.
Result<std::string> load_cloud_image_bytes(std::string_view storage_path, const data_roots::DataRoots& roots);

}  // namespace quenza::cloud::sync
