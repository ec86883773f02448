/*
 * Fetches one URL with a blocking libcurl transfer and hands the body to the caller's sink piece
 * by piece. http_get passes the address through check_update_url, then curl_easy_perform calls
 * on_body for the pieces as they arrive. The first piece makes on_body run start, which reads the
 * status and announces the declared length to the sink. A Transfer on http_get's stack carries
 * status, byte count and sink error from the callbacks to the code that runs after the transfer.
 */
#include "updater/http_get.h"

#include <memory>
#include <mutex>

#include "curl_library/curl_library.h"

namespace quenza::updater {
namespace {

struct UrlParts {
  std::string scheme, host;
};

Result<UrlParts> url_parts(const std::string& url) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> handle(curl_url(), curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return fail("The update address is not a valid URL: " + url);
  UrlParts parts;
  // curl_url_get allocates the string, so it is copied and then freed with curl_free. A part that
  // cannot be read stays empty, and an empty scheme is refused by check_update_url.
  char* part = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
    parts.scheme = part;
    curl_free(part);
  }
  part = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    parts.host = part;
    curl_free(part);
  }
  return parts;
}

bool loopback(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

struct Transfer {
  CURL* curl = nullptr;
  const HttpSink* sink = nullptr;
  const HttpLimits* limits = nullptr;
  bool started = false;
  // Zero until start has read it from curl.
  long status = 0;
  std::uint64_t received = 0;
  std::optional<Error> sink_error;  // why the transfer was stopped from our side
};

Result<void> start(Transfer& t) {
  // Set before anything can fail, so on_start is not called a second time by on_body or by the end
  // of http_get.
  t.started = true;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.status);
  // A refusal is not an error here: the transfer runs on without telling the sink, and http_get
  // reports the status at the end.
  if (t.status < 200 || t.status > 299) return ok();
  // curl reports -1 for an unknown length, which leaves declared empty; a length of 0 is passed on
  // as a real zero.
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  std::optional<std::uint64_t> declared;
  if (length >= 0) declared = std::uint64_t(length);
  if (declared && t.limits->max_bytes && *declared > t.limits->max_bytes)
    return fail("The download is too large: " + std::to_string(*declared) + " bytes, at most " +
                std::to_string(t.limits->max_bytes) + " are accepted");
  return t.sink->on_start ? t.sink->on_start(declared) : ok();
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  // Returning any number other than n makes curl abort the transfer.
  size_t n = size * count;
  if (!t.started) {
    if (auto s = start(t); !s.ok()) {
      t.sink_error = s.error();
      return CURL_WRITEFUNC_ERROR;
    }
  }
  // The body of a refusal is not the caller's business.
  if (t.status < 200 || t.status > 299) return n;
  // Counted before delivery, so the piece that crosses the limit never reaches the sink: with a
  // limit of 100 and 90 received, a piece of 20 makes 110 and stops. This also covers bodies that
  // declare no length.
  t.received += n;
  if (t.limits->max_bytes && t.received > t.limits->max_bytes) {
    t.sink_error = Error("The download is too large: more than " + std::to_string(t.limits->max_bytes) +
                         " bytes");
    return CURL_WRITEFUNC_ERROR;
  }
  if (t.sink->on_chunk) {
    if (auto s = t.sink->on_chunk(std::string_view(data, n)); !s.ok()) {
      t.sink_error = s.error();
      return CURL_WRITEFUNC_ERROR;
    }
  }
  return n;
}

}  // namespace

Result<void> check_update_url(const std::string& url) {
  auto parts = TRY(url_parts(url));
  if (parts.scheme == "https") return ok();
  if (parts.scheme == "http" && loopback(parts.host)) return ok();
  return fail("The update address must use https: " + url);
}

Result<void> http_get(const std::string& url, const HttpLimits& limits, const std::string& user_agent,
                      const HttpSink& sink) {
  TRY(check_update_url(url));
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail("error sending request for url (" + url + "): could not start a transfer");
  Transfer t;
  t.curl = curl.get();
  t.sink = &sink;
  t.limits = &limits;
  // Starts empty, so a non-empty first character later shows that curl wrote a detailed message;
  // otherwise curl_easy_strerror supplies the text.
  char error_text[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Keeps curl from using signals for its timeouts, which would affect the whole process when the
  // transfer runs on its own thread.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  // Plain http only where the address already names the loopback host;
  // redirects may only lead to https.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, url.starts_with("https:") ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connect_timeout.count()));
  if (limits.total_timeout.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(limits.total_timeout.count()));
  // Below one byte a second for the stall time counts as stalled.
  long stall_s = std::max<long>(1, long((limits.stall_timeout.count() + 999) / 1000));
  // curl takes whole seconds, so the stall time is rounded up: 1500 ms gives (1500 + 999) / 1000 =
  // 2. A result of 0 is raised to 1, because zero would switch the check off.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stall_s);
  // Packages are served as they are; a compressed transfer would make the
  // declared length differ from what the sink sees.
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, nullptr);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  CURLcode rc = curl_easy_perform(c);
  // Comes before rc, which would only say that writing the body failed.
  if (t.sink_error) return *t.sink_error;
  std::string prefix = "error sending request for url (" + url + "): ";
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    if (t.started || t.received)
      return fail(prefix + "the server stopped sending (no data for " + std::to_string(stall_s) + " s, " +
                  std::to_string(t.received) + " bytes received)");
    return fail(prefix + "timed out: " + (error_text[0] ? error_text : curl_easy_strerror(rc)));
  }
  if (rc == CURLE_PARTIAL_FILE || rc == CURLE_RECV_ERROR || rc == CURLE_GOT_NOTHING) {
    if (t.received)
      return fail(prefix + "the connection ended after " + std::to_string(t.received) +
                  " bytes, before the whole body arrived");
    return fail(prefix + (error_text[0] ? error_text : curl_easy_strerror(rc)));
  }
  if (rc != CURLE_OK) return fail(prefix + (error_text[0] ? error_text : curl_easy_strerror(rc)));
  // An answer without a body never calls on_body, so the status is read and on_start gets its call
  // here.
  if (!t.started) {
    if (auto s = start(t); !s.ok()) return s.error();
  }
  if (t.status < 200 || t.status > 299)
    return fail("The update server answered HTTP " + std::to_string(t.status) + " for " + url);
  return ok();
}

}  // namespace quenza::updater
