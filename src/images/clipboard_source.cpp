#include <chrono>
#include <condition_variable>
#include <mutex>

#include "images/images.h"
#include "shell_api/app_handle.h"
#include "shell_api/platform_services.h"

namespace quenza::images {

ClipboardTextSource clipboard_text_source(shell::Clipboard* clipboard, std::weak_ptr<shell::AppHandle> app) {
  return ClipboardTextSource{[clipboard, app]() -> std::optional<std::string> {
    auto handle = app.lock();
    if (!clipboard || !handle || handle->on_main_thread()) return std::nullopt;
    struct Answer {
      std::mutex mutex;
      std::condition_variable ready;
      bool done = false;
      std::optional<std::string> text;
    };
    // Shared: a late answer after the wait gave up must land somewhere.
    auto answer = std::make_shared<Answer>();
    // Only another program's content may name a file to read: text that the
    // page wrote itself would let it read any file it names. Asked before
    // and after the read, since the page may write while the read waits.
    handle->run_on_main([clipboard, answer] {
      auto settle = [answer](std::optional<std::string> text) {
        std::lock_guard lock(answer->mutex);
        answer->text = std::move(text);
        answer->done = true;
        answer->ready.notify_all();
      };
      if (clipboard->holds_own_content()) return settle(std::nullopt);
      clipboard->read_text([clipboard, settle](std::optional<std::string> text) {
        settle(clipboard->holds_own_content() ? std::nullopt : std::move(text));
      });
    });
    std::unique_lock lock(answer->mutex);
    if (!answer->ready.wait_for(lock, std::chrono::seconds(5), [&] { return answer->done; })) return std::nullopt;
    return std::move(answer->text);
  }};
}

}  // namespace quenza::images
