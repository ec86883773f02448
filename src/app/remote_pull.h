// Gives `apply_remote_change` the session's token, the cloud client and the
// pulls it falls back on.
#pragma once

namespace quenza::app {

void install_remote_pull_services();

}  // namespace quenza::app
