// The check the shell makes before it runs a platform-service command, and
// the scope checks of the two services that have one: the opener's URLs and
// the file reader's paths.
#pragma once

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/fwd.hpp>

#include "config/permissions/permission_table.h"
#include "core/result.h"

namespace quenza::config::permissions {

// Whether a name is a platform-service command, which the tables decide.
// Every other name is the application's own and is not checked.
bool is_platform_command(std::string_view command);

enum class PageOrigin { App, Remote };

// What the matching entries granted: their scopes (none for most commands).
struct Grant {
  std::vector<const Scope*> scopes;
};

// Allowed, or "Command {} not allowed by ACL". A window matches an entry's
// pattern only by its exact label; a remote page is granted nothing.
Result<Grant> check_permission(std::string_view command, std::string_view window_label,
                               PageOrigin origin = PageOrigin::App);

// "*" matches any text, every other character itself.
bool glob_match(std::string_view pattern, std::string_view text);

// The opener's scope check for open_url: "Not allowed to open url {}".
Result<void> check_open_url(const Grant& grant, std::string_view url);

// The files the page may read through "plugin:fs|read_file": exactly the
// paths that the open dialog answered or that a drop onto the window
// reported, during this run. Shared state, registered by the shell.
class FsReadGrants {
 public:
  void grant(std::string_view path);
  bool allows(std::string_view path) const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> paths_;
};

// Grants what the open dialog answered: a path, a list of paths, or null
// (cancelled). Anything else grants nothing.
void grant_dialog_answer(FsReadGrants& grants, const boost::json::value& answer);

// The file reader's check: an absolute path without "." or ".." components
// (repeated separators aside) that was granted; else "forbidden path: {}".
Result<void> check_fs_read(const FsReadGrants& grants, std::string_view path);

}  // namespace quenza::config::permissions
