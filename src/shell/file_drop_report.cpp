#include "shell/file_drop_report.h"

#include <boost/json.hpp>

#include "config/permissions/check.h"

namespace quenza::shell {

std::string drag_payload(const std::vector<std::string>* paths, int x, int y) {
  boost::json::object out;
  if (paths) {
    boost::json::array list;
    for (const auto& p : *paths) list.emplace_back(p);
    out["paths"] = std::move(list);
  }
  out["position"] = boost::json::object{{"x", x}, {"y", y}};
  return boost::json::serialize(out);
}

void report_file_drop(AppHandle& app, const std::vector<std::string>& paths, int x, int y,
                      bool send_enter) {
  if (send_enter) app.emit("quenza://drag-enter", drag_payload(&paths, x, y));
  // What the user dropped, the page may read (images, PureRef boards); the
  // grants are made before the page hears of the drop, so its first read
  // already passes.
  if (auto grants = app.state().try_get<config::permissions::FsReadGrants>())
    for (const auto& p : paths) grants->grant(p);
  app.emit("quenza://drag-drop", drag_payload(&paths, x, y));
}

}  // namespace quenza::shell
