// The HTTPS client under every cloud request: libcurl behind a small value
// interface, so no curl header leaks into the rest of the program.
//
// One HttpClient is one connection pool (a curl share of connections, DNS
// answers and TLS sessions); copies share it and may be used from several
// threads at once. send() blocks its thread for the whole exchange, so tasks
// call it through runtime::run_blocking, never on a worker thread.
//
// Rules every request follows:
// - a deadline over the whole exchange (connect, redirects, the whole body):
//   30 seconds unless the request sets its own;
// - https only, except http to a loopback host (a local backend);
// - header values with control bytes are refused before anything is sent;
// - TLS 1.2 or 1.3 against the system's certificate store;
// - redirects (backend client only, at most ten) go only where a first
//   request could, and `Authorization` never travels to another origin.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace quenza::cloud {

inline constexpr std::chrono::milliseconds kDefaultRequestTimeout{30'000};
inline constexpr int kMaxRedirects = 10;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
  std::uint16_t status = 0;
  HeaderList headers;  // names in lower case, in arrival order (of the last hop)
  std::string body;

  // The first header of that name (compared without case), as received.
  std::optional<std::string_view> header(std::string_view name) const;
};

// What the receiver decides once the status and headers are in, before any
// of the body is kept: go on, or stop here (the body is then left unread and
// the response answered as it stands).
enum class HeadVerdict { read_body, stop };

// Why a body was cut short on the receiver's own rules.
enum class BodyStop { none, by_head, declared_too_large, too_large };

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  // The body: `body` owns its bytes, `body_view` (when set) points at bytes
  // the caller keeps alive for the call (a part of a large image).
  std::string body;
  std::optional<std::string_view> body_view;
  std::optional<std::chrono::milliseconds> timeout;
  // A body longer than this is not read to its end; 0 means no cap.
  std::size_t max_body_bytes = 0;
  std::function<HeadVerdict(const HttpResponse&)> on_head;
};

struct HttpOutcome {
  HttpResponse response;
  BodyStop stopped = BodyStop::none;
  // The length the answer declared, when it declared one.
  std::optional<std::uint64_t> declared_length;
};

enum class RedirectPolicy { follow, none };

class HttpClient {
 public:
  // A new pool. Fails with the library's text when it cannot be set up.
  static Result<HttpClient> create(RedirectPolicy redirects);

  // Sends one request and waits for its answer. Any HTTP status is an
  // answer; a request that cannot be sent or gets no (whole) answer fails
  // with a transport error text, which never holds a query string.
  Result<HttpOutcome> send(const HttpRequest& request) const;

  RedirectPolicy redirects() const;

 private:
  struct Pool;
  explicit HttpClient(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}
  std::shared_ptr<Pool> pool_;
};

// True for an address a request may go to: https, or http to a loopback host.
bool is_allowed_request_url(std::string_view url);

// The URL without its query and fragment, for log lines and error texts
// (presigned URLs carry their signature in the query).
std::string redact_url(std::string_view url);
// A free text (an answer's body, an error text) with the query of every URL
// in it redacted as redact_url does, and the values of signing parameters
// ("X-Amz-Signature=...", "Signature=...") and of an S3 error's
// <SignatureProvided> withheld wherever they stand.
std::string redact_urls_in(std::string_view text);

// Test hook: trust this PEM certificate authority as well as the system's
// store, for clients created afterwards. Only tests call it; an empty path
// removes it.
void set_extra_trusted_ca_for_tests(const std::filesystem::path& pem_file);

}  // namespace quenza::cloud
