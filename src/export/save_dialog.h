// The native save dialog, as export uses it. The shell implements it on the
// main thread; tests inject their own choices.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quenza::export_file {

struct SaveDialogRequest {
  std::string default_name;               // the proposed file name, as given
  std::string filter_name;                // "PNG"
  std::vector<std::string> filter_extensions;  // {"png"}
  bool operator==(const SaveDialogRequest&) const = default;
};

struct SaveDialogAnswer {
  enum class Kind { Cancelled, Path, Url };
  Kind kind = Kind::Cancelled;
  // The chosen path's bytes (not necessarily UTF-8), or the URL's text.
  std::string value;
};

// Shared state registered by the shell.
class SaveDialogService {
 public:
  virtual ~SaveDialogService() = default;
  // Shows the dialog and calls `done` once with the user's answer, from any
  // thread. Never blocks the caller while the dialog is open.
  virtual void show_save_dialog(const SaveDialogRequest& request,
                                std::function<void(SaveDialogAnswer)> done) = 0;
};

}  // namespace quenza::export_file
