/*
 * Sends HTTP requests through libcurl and follows redirects itself, so that each hop passes the
 * same address check and shares one deadline. For each hop, send() builds a new easy handle on the
 * pool's share, and curl feeds the answer through on_header_line and on_body into an Exchange. The
 * first body bytes trigger on_head, which can end the transfer early; such a stop is returned as
 * an outcome, not as an error. The redaction helpers strip queries and signing values from texts
 * that go into errors or logs.
 */
#include "cloud/client/http_client.h"

#include <array>
#include <fstream>
#include <iterator>
#include <mutex>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

#include "curl_library/curl_library.h"
#include "logging/format.h"

namespace quenza::cloud {
namespace {

constexpr const char* kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";
constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-CHACHA20-POLY1305:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-CHACHA20-POLY1305";
// TLS 1.3 suites have a curl option of their own; the TLS 1.2 list above does not govern them, so
// a change of policy has to touch both.
constexpr const char* kTls13Ciphers = "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256";
constexpr const char* kCurves = "X25519:P-256:P-384";

// Guards the bundle string below. Both are function-local statics, built on first use, so they do
// not depend on the initialization order of other globals.
std::mutex& extra_ca_mutex() {
  static std::mutex m;
  return m;
}
// The system bundle followed by the test authority; empty when no test set one.
std::string& extra_ca_bundle() {
  static std::string bundle;
  return bundle;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // Header lines arrive from curl with their line ending, so CR and LF are cut at the end as well
  // as blanks.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool is_loopback_host(const boost::urls::url_view& u) {
  switch (u.host_type()) {
    case boost::urls::host_type::ipv4: return u.host_ipv4_address().to_bytes()[0] == 127;
    case boost::urls::host_type::ipv6: return u.host_ipv6_address().is_loopback();
    case boost::urls::host_type::name: {
      std::string host = u.host_name();
      for (char& c : host) c = lower(c);
      return host == "localhost" || host == "localhost.";
    }
    default: return false;
  }
}

// Scheme, host and port together decide whether a redirect stays with the same server. The default
// comparison is exact, so origin_of has to normalize the fields first.
struct Origin {
  std::string scheme, host;
  std::uint16_t port = 0;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(std::string_view url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed || !parsed->has_authority()) return std::nullopt;
  Origin o;
  o.scheme = parsed->scheme();
  for (char& c : o.scheme) c = lower(c);
  o.host = parsed->encoded_host();
  for (char& c : o.host) c = lower(c);
  if (parsed->has_port()) {
    o.port = parsed->port_number();
  } else {
    o.port = o.scheme == "https" ? 443 : o.scheme == "http" ? 80 : 0;
  }
  return o;
}

// Refuses control bytes other than tab, because a CR or LF would let one value start another
// header line. The loop reads unsigned bytes, so UTF-8 bytes from 0x80 up are not mistaken for
// negative control values.
bool header_value_is_clean(std::string_view v) {
  for (unsigned char c : v)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

// The state of one hop, handed to the curl callbacks as their user pointer. It is made anew for
// each hop, so headers and body of a redirect answer do not mix with those of the next.
struct Exchange {
  const HttpRequest* request = nullptr;
  CURL* easy = nullptr;
  HttpOutcome outcome;
  bool head_seen = false;
};

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    ex->outcome.response.headers.clear();  // a new response (after 100 Continue, say)
    return line.size();
  }
  auto colon = line.find(':');
  // The blank line that ends the head has no colon and is skipped. The full size is still
  // returned, since curl treats any other count as a failed write and aborts.
  if (colon == std::string_view::npos) return line.size();
  std::string name(trim(line.substr(0, colon)));
  for (char& c : name) c = lower(c);
  ex->outcome.response.headers.emplace_back(std::move(name), std::string(trim(line.substr(colon + 1))));
  return line.size();
}

// Runs once the status and headers are known. False stops the transfer.
bool on_head(Exchange& ex) {
  // Set before anything can return, so the request's hook runs at most once per hop.
  ex.head_seen = true;
  long status = 0;
  curl_easy_getinfo(ex.easy, CURLINFO_RESPONSE_CODE, &status);
  ex.outcome.response.status = static_cast<std::uint16_t>(status);
  // curl reports -1 when the answer declares no length; declared_length then stays empty and only
  // the running check in on_body applies the cap.
  curl_off_t length = -1;
  curl_easy_getinfo(ex.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length >= 0) ex.outcome.declared_length = static_cast<std::uint64_t>(length);
  if (ex.request->on_head && ex.request->on_head(ex.outcome.response) == HeadVerdict::stop) {
    ex.outcome.stopped = BodyStop::by_head;
    return false;
  }
  if (ex.request->max_body_bytes && ex.outcome.declared_length &&
      *ex.outcome.declared_length > ex.request->max_body_bytes) {
    ex.outcome.stopped = BodyStop::declared_too_large;
    return false;
  }
  return true;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t n = size * count;
  // Returning 0 for a non-empty chunk makes curl abort with CURLE_WRITE_ERROR. send() tells this
  // deliberate stop from a real failure by `stopped`, so set that before returning 0.
  if (!ex->head_seen && !on_head(*ex)) return 0;
  auto& body = ex->outcome.response.body;
  // Checked before appending, so the body never grows past the cap. With a cap of 100 and 90 bytes
  // held, a chunk of 10 is kept, while one of 20 clears the body and stops the transfer. A cap of
  // 0 disables the check.
  if (ex->request->max_body_bytes && body.size() + n > ex->request->max_body_bytes) {
    ex->outcome.stopped = BodyStop::too_large;
    body.clear();
    return 0;
  }
  body.append(data, n);
  return n;
}

}  // namespace

// The view points into this response's own header list, so it must not outlive the response or a
// change to its headers.
std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return std::string_view(v);
  return std::nullopt;
}

// Relative addresses fail, and so does one with a fragment, which the absolute-URI grammar does
// not include. The host must not be empty even for https.
bool is_allowed_request_url(std::string_view url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) return false;
  std::string scheme = parsed->scheme();
  for (char& c : scheme) c = lower(c);
  if (scheme == "https") return true;
  return scheme == "http" && is_loopback_host(*parsed);
}

std::string redact_url(std::string_view url) {
  auto cut = url.find_first_of("?#");
  if (cut == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, cut)) + "?[redacted]";
}

namespace {

bool starts_with_nocase(std::string_view text, std::size_t at, std::string_view word) {
  // Needs at <= text.size(); beyond that the unsigned subtraction would wrap and the length test
  // would pass. The scan below calls it only with an index inside the text.
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower(text[at + i]) != lower(word[i])) return false;
  return true;
}

// Where a URL written into free text ends.
bool ends_url(char c) {
  // The cast keeps UTF-8 bytes from counting as smaller than a space where char is signed, which
  // would end the URL too soon.
  return static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`';
}

// Where a parameter value written into free text ends.
bool ends_value(char c) { return ends_url(c) || c == '&' || c == ';' || c == ','; }

}  // namespace

// Scans from left to right and copies what it does not recognize one character at a time. URLs are
// tried first, so a whole query goes at once; the parameter list catches signing values that stand
// outside a URL. For example, "Signature=ab&c=1" becomes "Signature=[redacted]&c=1".
std::string redact_urls_in(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  constexpr std::string_view kSignedParams[] = {"x-amz-signature=", "x-amz-credential=", "x-amz-security-token=",
                                                "signature=", "x-goog-signature=", "x-goog-credential="};
  constexpr std::string_view kSignatureOpen = "<SignatureProvided>";
  std::size_t i = 0;
  while (i < text.size()) {
    if (starts_with_nocase(text, i, "http://") || starts_with_nocase(text, i, "https://")) {
      std::size_t end = i;
      while (end < text.size() && !ends_url(text[end])) ++end;
      out += redact_url(text.substr(i, end - i));
      i = end;
      continue;
    }
    bool withheld = false;
    for (std::string_view param : kSignedParams) {
      if (!starts_with_nocase(text, i, param)) continue;
      out.append(text.substr(i, param.size()));
      out += "[redacted]";
      i += param.size();
      while (i < text.size() && !ends_value(text[i])) ++i;
      withheld = true;
      break;
    }
    if (withheld) continue;
    if (starts_with_nocase(text, i, kSignatureOpen)) {
      out += kSignatureOpen;
      out += "[redacted]";
      // Only the value is skipped, up to the next "<", so the closing tag is copied as ordinary
      // text.
      i += kSignatureOpen.size();
      while (i < text.size() && text[i] != '<') ++i;
      continue;
    }
    out += text[i++];
  }
  return out;
}

void set_extra_trusted_ca_for_tests(const std::filesystem::path& pem_file) {
  std::string bundle;
  if (!pem_file.empty()) {
    // The system bundle is read in too because the blob that send() passes to curl is used in
    // place of the default CA file, not in addition to it.
    std::ifstream system(kSystemCaBundle, std::ios::binary);
    bundle.assign(std::istreambuf_iterator<char>(system), {});
    std::ifstream extra(pem_file, std::ios::binary);
    bundle += "\n";
    bundle.append(std::istreambuf_iterator<char>(extra), {});
  }
  // The files are read before the lock is taken, so it covers only the swap. Existing clients keep
  // the copy they took in create().
  std::lock_guard lock(extra_ca_mutex());
  extra_ca_bundle() = std::move(bundle);
}

// Shared by all copies of a client through a shared_ptr, so the addresses of `share` and `locks`
// stay fixed. The destructor body runs before the members are destroyed, so the mutexes still
// exist when curl calls the lock functions during cleanup.
struct HttpClient::Pool {
  CURLSH* share = nullptr;
  RedirectPolicy redirects = RedirectPolicy::follow;
  std::string ca_bundle;  // empty: the library's default, the system store
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  ~Pool() {
    if (share) curl_share_cleanup(share);
  }
};

namespace {
// One mutex per kind of shared data, picked by curl's own index, so a DNS lookup does not wait for
// work on TLS sessions.
void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(user)->at(data).lock();
}
void unlock_share(CURL*, curl_lock_data data, void* user) {
  static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(user)->at(data).unlock();
}
}  // namespace

Result<HttpClient> HttpClient::create(RedirectPolicy redirects) {
  auto pool = std::make_shared<Pool>();
  pool->redirects = redirects;
  {
    std::lock_guard lock(extra_ca_mutex());
    pool->ca_bundle = extra_ca_bundle();
  }
  pool->share = curl_share_init();
  if (!pool->share) return fail("could not create a connection pool");
  // The lock callbacks and their user pointer are set before any data kind is shared and before a
  // handle can use the share.
  curl_share_setopt(pool->share, CURLSHOPT_LOCKFUNC, lock_share);
  curl_share_setopt(pool->share, CURLSHOPT_UNLOCKFUNC, unlock_share);
  curl_share_setopt(pool->share, CURLSHOPT_USERDATA, &pool->locks);
  for (auto data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
    if (CURLSHcode rc = curl_share_setopt(pool->share, CURLSHOPT_SHARE, data); rc != CURLSHE_OK)
      return fail(curl_share_strerror(rc));
  }
  return HttpClient(std::move(pool));
}

RedirectPolicy HttpClient::redirects() const { return pool_->redirects; }

Result<HttpOutcome> HttpClient::send(const HttpRequest& request) const {
  using Clock = std::chrono::steady_clock;
  // Fixed once for the whole call. If the first hop takes 12 of 30 seconds, the next gets the
  // remaining 18 as its curl timeout.
  const auto deadline = Clock::now() + request.timeout.value_or(kDefaultRequestTimeout);
  std::string url = request.url;
  std::string method = request.method;
  HeaderList headers = request.headers;
  // POST, PUT and PATCH count as having a body even when it is empty, so they go out with an
  // explicit length of zero.
  bool has_body = request.body_view.has_value() || !request.body.empty() || method == "POST" ||
                  method == "PUT" || method == "PATCH";
  std::string_view body = request.body_view ? *request.body_view : std::string_view(request.body);
  const std::optional<Origin> first_origin = origin_of(url);

  // One check before the first hop is enough, as later hops only remove headers.
  for (const auto& [name, value] : headers)
    if (!header_value_is_clean(value) || !header_value_is_clean(name))
      return fail(format("invalid value for header {}", name));

  for (int hop = 0;; ++hop) {
    if (!is_allowed_request_url(url))
      return fail(format("refused to send to {}: only https (or http to this computer) is allowed",
                         redact_url(url)));
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Zero must not reach CURLOPT_TIMEOUT_MS, where it means no time limit at all.
    if (left.count() <= 0) return fail("operation timed out");

    std::unique_ptr<CURL, void (*)(CURL*)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) return fail("could not create a request");
    CURL* h = easy.get();
    Exchange ex;
    ex.request = &request;
    ex.easy = h;
    char errbuf[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_SHARE, pool_->share);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    // curl must not follow redirects itself: the loop has to check each target and drop
    // credentials before anything is sent there.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
    curl_easy_setopt(h, CURLOPT_SSL_CIPHER_LIST, kTls12Ciphers);
    curl_easy_setopt(h, CURLOPT_TLS13_CIPHERS, kTls13Ciphers);
    curl_easy_setopt(h, CURLOPT_SSL_EC_CURVES, kCurves);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");  // never through a proxy from the environment
    if (!pool_->ca_bundle.empty()) {
      // With NOCOPY curl reads the bytes in place; they belong to the pool, which this client
      // keeps alive for the whole call.
      curl_blob blob{pool_->ca_bundle.data(), pool_->ca_bundle.size(), CURL_BLOB_NOCOPY};
      curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
    }
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);

    bool sends_body = has_body && method != "GET" && method != "HEAD";
    if (method == "GET") {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
      // POST needs no custom method, since setting POSTFIELDS already selects it. For the others
      // the custom name replaces the verb, with or without a body.
      if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
      if (sends_body) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        // curl does not copy these bytes, so the caller's body must stay unchanged until the
        // transfer ends. The size is set separately, which lets the body contain zero bytes. A
        // null pointer would make curl ask a read callback for the data, hence the empty string.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data() ? body.data() : "");
      }
    }

    curl_slist* list = nullptr;
    bool has_content_type = false;
    for (const auto& [name, value] : headers) {
      if (iequals(name, "content-type")) has_content_type = true;
      std::string line = name + ": " + value;
      list = curl_slist_append(list, line.c_str());
    }
    // curl would add a form content type of its own to a body, and wait for
    // "100 Continue" before a large one.
    if (!has_content_type) list = curl_slist_append(list, "Content-Type:");
    list = curl_slist_append(list, "Expect:");
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> header_list(list, curl_slist_free_all);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);

    CURLcode rc = curl_easy_perform(h);
    // An answer without body bytes never reaches on_body, so the status and the hook are handled
    // here. The return value is not needed, as there is nothing left to stop, but `stopped` is
    // still recorded.
    if (!ex.head_seen && rc == CURLE_OK) on_head(ex);
    if (rc != CURLE_OK) {
      if (rc == CURLE_WRITE_ERROR && ex.outcome.stopped != BodyStop::none) return std::move(ex.outcome);
      std::string text = curl_easy_strerror(rc);
      if (errbuf[0]) text = errbuf;
      // Never a signature or token from the query in an error text.
      if (auto at = text.find(url); at != std::string::npos) text.replace(at, url.size(), redact_url(url));
      return fail(text);
    }

    const std::uint16_t status = ex.outcome.response.status;
    bool is_redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    if (pool_->redirects == RedirectPolicy::none || !is_redirect) return std::move(ex.outcome);
    char* next = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
    // A redirect status without a usable Location is handed back as an ordinary answer.
    if (!next) return std::move(ex.outcome);
    // With a limit of 10, hops 0 to 9 may each lead on; an eleventh redirect, met at hop 10,
    // fails.
    if (hop + 1 > kMaxRedirects) return fail(format("too many redirects (more than {})", kMaxRedirects));
    // Copied at once because curl owns `next` and frees it with the handle at the end of this
    // iteration.
    std::string target = next;
    // Plain http only ever leads from a local backend to this computer, never
    // from an https origin down to it.
    const auto target_origin = origin_of(target);
    const bool downgrade = target_origin && target_origin->scheme == "http" &&
                           (!first_origin || first_origin->scheme != "http");
    if (downgrade || !is_allowed_request_url(target))
      return fail(format("refused a redirect to {}: only https (or http to this computer) is allowed",
                         redact_url(target)));
    // The credentials are for the backend alone.
    if (origin_of(target) != first_origin) {
      // Removed from the working list for good, so a later hop back to the first origin does not
      // get the header again.
      std::erase_if(headers, [](const auto& kv) { return iequals(kv.first, "authorization"); });
    }
    // A 303, or a 301 or 302 answer to a POST, continues as a GET without body or content type;
    // HEAD stays HEAD. A 307 or 308 repeats the method and body unchanged.
    if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
      if (method != "HEAD") method = "GET";
      has_body = false;
      std::erase_if(headers, [](const auto& kv) { return iequals(kv.first, "content-type"); });
    }
    url = std::move(target);
  }
}

}  // namespace quenza::cloud
