// The scripts the shell injects into the main webview's pages, before any
// page script runs.
#pragma once

#include <string>
#include <string_view>

namespace quenza::shell {

// The sources as built in (src/shell/scripts/), placeholders unfilled.
std::string_view bridge_script_template();
std::string_view opener_script();
std::string_view test_hooks_script();
std::string_view startup_trace_script();

// The bridge for one webview: the template with this process's invoke key
// and the webview's label filled in. Both must be plain identifiers (letters,
// digits, "-" and "_"), so they need no quoting inside the script.
std::string bridge_script(std::string_view invoke_key, std::string_view label);

// A fresh random invoke key (32 hex digits).
std::string make_invoke_key();

}  // namespace quenza::shell
