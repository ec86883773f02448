/*
 * Builds data roots whose resolver holds its own copy of request.app, so they never refer back to
 * the request.
 */
#include "data_roots/request_roots.h"

#include "shell_api/app_handle.h"

namespace quenza::data_roots {

DataRoots roots_of(const shell::CommandRequest& request) {
  return DataRoots([app = request.app]() -> Result<std::filesystem::path> {
    if (!app) return fail("no application");
    return app->app_data_dir();
  });
}

}  // namespace quenza::data_roots
