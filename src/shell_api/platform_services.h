// What the shell offers the platform services' commands beyond events,
// logging and the version (shell/platform_commands.h runs them): the
// clipboard and the image resources it hands out.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell_api/command_request.h"

namespace quenza::shell {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes rgba;  // width * height * 4, rows top to bottom
};

// Images the page refers to by a resource id ("rid"), such as the one read
// from the clipboard. The page reads a resource right after it gets its id
// and has no way to release it, so only the latest few are kept: each
// clipboard picture is width × height × 4 bytes, and a session of pastes
// must not hold every one of them. Thread-safe.
class ImageResources {
 public:
  static constexpr std::size_t kKept = 4;

  // Older resources past the last `kKept` are forgotten (their ids become invalid).
  std::uint32_t add(RgbaImage image);
  std::shared_ptr<const RgbaImage> find(std::uint32_t rid) const;

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_ = 1;
  std::map<std::uint32_t, std::shared_ptr<const RgbaImage>> images_;
};

// The desktop clipboard. Answers come once, on the main thread.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual void read_text(std::function<void(std::optional<std::string>)> done) = 0;
  virtual void write_text(std::string text) = 0;
  virtual void read_image(std::function<void(std::optional<RgbaImage>)> done) = 0;
  // Whether the clipboard's content is this program's own: what the page
  // wrote through write_text, or what the webview copied. Main thread.
  virtual bool holds_own_content() = 0;
};

struct PlatformServices {
  Clipboard* clipboard = nullptr;  // none: the clipboard commands are not available
  ImageResources* images = nullptr;
};

}  // namespace quenza::shell
