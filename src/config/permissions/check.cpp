/*
 * Decides which platform commands a page may run and which URLs and files they may touch.
 * check_permission looks the command up in the tables and returns a Grant, whose scopes
 * check_open_url then applies to a URL. File reads rest on FsReadGrants instead:
 * grant_dialog_answer fills it and check_fs_read consults it. A denial beats an allowance, and
 * what nothing allows is refused.
 */
#include "config/permissions/check.h"

#include <algorithm>
#include <optional>

#include <boost/json/value.hpp>

namespace quenza::config::permissions {

namespace {

// The path with repeated separators folded, or none when it is not absolute
// or names "." or "..": a granted file must be reached by its own name, not
// through a walk that a symbolic link could redirect.
std::optional<std::string> plain_absolute(std::string_view path) {
  // An embedded NUL is refused because C file calls stop at it and would open a different name
  // from the one compared.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::string out;
  // Starts behind the leading separator; empty parts add nothing, so "//a//b/" becomes "/a/b".
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part == "." || part == "..") return std::nullopt;
    if (!part.empty()) {
      out += '/';
      out.append(part);
    }
    start = end + 1;
  }
  if (out.empty()) return std::nullopt;  // "/" is no file
  return out;
}

}  // namespace

bool is_platform_command(std::string_view command) { return command.starts_with("plugin:"); }

Result<Grant> check_permission(std::string_view command, std::string_view window_label,
                               PageOrigin origin) {
  // The window pattern is compared as plain text, without glob_match, and a local_only entry never
  // matches a remote page.
  const auto matches = [&](const PermissionEntry& e) {
    return e.command == command && (!e.local_only || origin == PageOrigin::App) &&
           e.window_pattern == window_label;
  };
  const auto refused = fail("Command " + std::string(command) + " not allowed by ACL");
  // Scanned in full before the allowed table, so a denial wins and this table needs no order.
  for (const auto& e : denied_table())
    if (matches(e)) return refused;

  const auto table = resolved_table();
  // Lands on the first of the entries sharing this name; the loop below walks the rest, since each
  // may add a scope.
  auto it = std::lower_bound(table.begin(), table.end(), command,
                             [](const PermissionEntry& e, std::string_view c) { return e.command < c; });
  Grant grant;
  bool found = false;
  for (; it != table.end() && it->command == command; ++it) {
    if (!matches(*it)) continue;
    // Kept apart from the scopes because a command without a scope is still granted, with an empty
    // list.
    found = true;
    if (it->scope) grant.scopes.push_back(it->scope);
  }
  if (!found) return refused;
  return grant;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matching with one backtrack point per "*".
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Lets the last "*" take one more character and retries. With "*ab" on "aab", "a" matches,
      // "b" fails against the second "a", and the retry from there succeeds.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up here, so any pattern left over means no match, as with "ab" against "a".
  return p == pattern.size();
}

Result<void> check_open_url(const Grant& grant, std::string_view url) {
  // Stays false without a "url" scope, so such a grant opens nothing. An allow only sets this
  // flag, leaving the deny patterns of later scopes able to refuse.
  bool allowed = false;
  for (const Scope* scope : grant.scopes) {
    if (scope->key != "url") continue;
    for (auto deny : scope->deny)
      if (glob_match(deny, url)) return fail("Not allowed to open url " + std::string(url));
    for (auto allow : scope->allow)
      if (glob_match(allow, url)) allowed = true;
  }
  if (!allowed) return fail("Not allowed to open url " + std::string(url));
  return ok();
}

void FsReadGrants::grant(std::string_view path) {
  auto plain = plain_absolute(path);
  if (!plain) return;  // the dialog and drops answer absolute paths
  std::lock_guard lock(mutex_);
  // Being a set, it keeps a path granted twice once.
  paths_.insert(std::move(*plain));
}

bool FsReadGrants::allows(std::string_view path) const {
  // Folded the same way as in grant, so a file granted as "/a//b" is found as "/a/b".
  auto plain = plain_absolute(path);
  if (!plain) return false;
  std::lock_guard lock(mutex_);
  return paths_.count(*plain) > 0;
}

std::size_t FsReadGrants::size() const {
  std::lock_guard lock(mutex_);
  return paths_.size();
}

void grant_dialog_answer(FsReadGrants& grants, const boost::json::value& answer) {
  if (answer.is_string()) return grants.grant(answer.get_string());
  // A cancelled dialog's null ends here; in a list, items that are not strings are skipped and the
  // others still granted.
  if (!answer.is_array()) return;
  for (const auto& item : answer.get_array())
    if (item.is_string()) grants.grant(item.get_string());
}

Result<void> check_fs_read(const FsReadGrants& grants, std::string_view path) {
  if (!grants.allows(path))
    return fail("forbidden path: " + std::string(path) +
                ", only files chosen in the open dialog or dropped on the window can be read");
  return ok();
}

}  // namespace quenza::config::permissions
