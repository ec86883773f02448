/*
 * Moves image bytes between this computer and object storage, with the backend planning and
 * confirming the transfers. A download asks the backend for a signed URL, checks its origin and
 * fetches it with a separate storage client. An upload has three steps in fixed order: presign
 * yields a plan, the bytes go to storage in one PUT or in numbered parts, and completion reports
 * those parts and yields the stored path. The batch functions presign and complete many images in
 * one call each and share the byte transfer with the single mode. A plan with an upload id is a
 * multipart upload, which is aborted when its transfer fails or its completion is refused.
 */
#include "cloud/client/storage_transfer.h"

#include <optional>
#include <vector>

#include <boost/json.hpp>
#include <boost/url/parse.hpp>

#include "json/json.h"
#include "logging/format.h"
#include "logging/log.h"
#include "security/security.h"

namespace quenza::cloud {
namespace {

bool visible_text(std::string_view v) {
  for (unsigned char c : v)
    if (!((c >= 0x20 && c <= 0x7E) || c == '\t')) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::uint16_t effective_port(const boost::urls::url_view& u) {
  if (u.has_port() && !u.port().empty()) return u.port_number();
  return u.scheme() == "https" ? 443 : u.scheme() == "http" ? 80 : 0;
}

// Accepts "s3." plus the domain, or "s3.", one region label and the domain. The comparison is
// case-sensitive, so the host must already be in lower case.
bool vendor_host(std::string_view host) {
  const std::string domain(kStorageVendorDomain);
  if (host == "s3." + domain) return true;
  const std::string suffix = "." + domain;
  // The length test ensures at least one region character. Without it the dot in "s3." could also
  // serve as the suffix's first dot, and the length computed for the region would underflow.
  if (host.size() <= 3 + suffix.size() || !host.starts_with("s3.") || !host.ends_with(suffix)) return false;
  std::string_view region = host.substr(3, host.size() - 3 - suffix.size());
  // A dot is not in the allowed set, so the region stays a single label: "s3.eu-1." before the
  // domain passes, "s3.a.b." does not.
  for (char c : region)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

// A JSON object of the strict reader with one required text member.
Result<std::string> read_required_text(std::string_view body, std::string_view key) {
  auto doc = json::parse_strict(body);
  if (!doc) return std::move(doc).error();
  const json::Node& root = doc->root();
  if (!root.is_object()) return fail("not a JSON object");
  std::optional<std::string> value;
  for (const auto& m : root.object()) {
    if (m.key != key) continue;
    // A repeated key is refused rather than letting one value win, while other members are
    // ignored. An empty string still counts as a value.
    if (value) return fail(format("{} given twice", key));
    if (!m.value.is_string()) return fail(format("{} is not a string", key));
    value = std::string(m.value.string());
  }
  if (!value) return fail(format("missing field `{}`", key));
  return *value;
}

// Shortens a storage path for the log: "a/b/c.png/" gives "c.png", and an empty path or one made
// only of slashes gives "unknown".
std::string final_name(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name.empty() ? "unknown" : std::string(name);
}

}  // namespace

// Accepts a URL on either of two grounds: it has the same scheme, host and effective port as the
// backend, or it is https on port 443 at the storage vendor's host. The URL is returned with only
// its scheme normalized, so the path and the signed query reach the store as they were issued.
CloudResult<boost::urls::url> check_storage_url(std::string_view url, std::string_view backend_url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed || !parsed->has_authority()) return CloudError::unknown("Invalid storage URL");
  boost::urls::url u(*parsed);
  u.normalize_scheme();
  // The lower-cased host is a copy used for comparing and for the error text; the returned URL
  // keeps its own spelling.
  std::string host(u.encoded_host());
  for (char& c : host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  auto untrusted = [&] { return CloudError::unknown(format("Untrusted image URL origin: {}", host)); };
  const bool https = u.scheme() == "https";
  // A local backend on this computer serves http; its own origin stays
  // trusted then, and only then.
  if (!https && !(u.scheme() == "http" && is_allowed_request_url(u.buffer()))) return untrusted();
  // An unparsable backend URL is not an error here. It only removes the same-origin ground,
  // leaving the vendor check below.
  if (auto backend = boost::urls::parse_absolute_uri(backend_url); backend && backend->has_authority()) {
    std::string bhost(backend->encoded_host());
    for (char& c : bhost)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::string bscheme = backend->scheme();
    if (!bhost.empty() && bscheme == u.scheme() && bhost == host && effective_port(*backend) == effective_port(u))
      return u;
  }
  // An http URL that got this far was allowed as a request but did not match the backend's origin.
  // The vendor rule is for https alone.
  if (!https) return untrusted();
  bool no_port = !u.has_port() || u.port().empty() || u.port() == "443";
  if (no_port && vendor_host(host)) return u;
  return untrusted();
}

// Runs two requests: the backend gets the access token and answers with a signed URL, then the
// storage client fetches that URL without the token. The body is returned only after the status,
// media type and size have all been accepted.
CloudResult<std::string> download_storage_image(const CloudClient& client, std::string_view access_token,
                                                std::string_view storage_path) {
  HttpRequest ask = function_request(client, "POST", "get-signed-url", access_token);
  boost::json::object body{{"path", std::string(storage_path)}, {"expires_in", 3600}};
  set_json_body(ask, boost::json::serialize(body));
  auto answer = send_request(client.http, ask, "getting signed URL");
  if (!answer) return std::move(answer).error();
  HttpResponse& ar = answer->response;
  if (ar.status < 200 || ar.status > 299) {
    // The answer to this request can contain a signed URL, so its text is redacted before it
    // reaches the log or the returned error.
    std::string text = redact_urls_in(ar.body);
    log::error(kClientLog, "Get signed URL failed for '{}': {} - {}", storage_path, ar.status, text);
    return cloud_error_from_status(ar.status, std::move(text));
  }
  auto signed_url = read_required_text(ar.body, "url");
  if (!signed_url) return CloudError::unknown(format("Failed to parse signed URL response: {}", signed_url.message()));
  auto checked = check_storage_url(*signed_url, client.project_url);
  if (!checked) return std::move(checked).error();
  auto storage = create_storage_http_client();
  if (!storage) return std::move(storage).error();

  HttpRequest get;
  get.method = "GET";
  get.url = std::string(checked->buffer());
  get.max_body_bytes = kMaxImageBytes;
  std::string media_type_header;
  bool media_type_ok = false;
  // Decides on the headers alone whether the body is worth reading. An error status always has its
  // body read, whatever its type, because the text goes into the error; a success with an
  // unaccepted type stops at once.
  get.on_head = [&](const HttpResponse& head) {
    if (head.status < 200 || head.status > 299) return HeadVerdict::read_body;
    auto ct = head.header("content-type");
    media_type_header = ct && visible_text(*ct) ? std::string(*ct) : std::string();
    // Points into media_type_header, which is declared outside the callback because the error
    // message further down needs it too. Parameters are cut off, so "image/png; charset=binary" is
    // compared as "image/png", and case matters.
    std::string_view type = media_type_header;
    type = trim(type.substr(0, type.find(';')));
    for (std::string_view accepted : {"image/png", "image/gif", "image/bmp", "image/webp", "image/jpeg"})
      if (type == accepted) media_type_ok = true;
    return media_type_ok ? HeadVerdict::read_body : HeadVerdict::stop;
  };
  auto got = send_request(*storage, get, "downloading image");
  if (!got) return std::move(got).error();
  HttpResponse& gr = got->response;
  // The status must be judged before the media type: the callback leaves media_type_ok false for
  // error answers, so the other order would report each of them as an unexpected Content-Type.
  if (gr.status < 200 || gr.status > 299) {
    // Error bodies are read only up to the cap as well.
    if (got->stopped != BodyStop::none) gr.body.clear();
    // A store's error body may quote the signed request.
    std::string text = redact_urls_in(gr.body);
    log::error(kClientLog, "Image download failed for '{}': {} - {}", storage_path, gr.status, text);
    return cloud_error_from_status(gr.status, std::move(text));
  }
  // Comes before the size checks because a body stopped for its type is not an image that was too
  // large.
  if (!media_type_ok)
    return CloudError::unknown(format("Unexpected Content-Type for image download: {}", media_type_header));
  // The 50 in these messages is written out apart from kMaxImageBytes, so a change to the cap has
  // to be made in both places.
  if (got->stopped == BodyStop::declared_too_large)
    return CloudError::unknown(format("Image too large: {} bytes (max {} MB)", *got->declared_length, 50));
  if (got->stopped == BodyStop::too_large) return CloudError::unknown(format("Image too large (max {} MB)", 50));
  log::info(kClientLog, "Downloaded image: {} ({} bytes)", final_name(storage_path), gr.body.size());
  return std::move(gr.body);
}

namespace {

Result<PresignResponse> read_presign_node(const json::Node& root);

Result<PresignResponse> read_presign(std::string_view text) {
  auto doc = json::parse_strict(text);
  if (!doc) return std::move(doc).error();
  return read_presign_node(doc->root());
}

// Reads one plan, whether it is the whole answer in single mode or one entry of a batch. Only path
// is required at this stage; whether the rest makes a usable plan is decided when the bytes are
// sent. The strings are copied out, so the plan may outlive the document.
Result<PresignResponse> read_presign_node(const json::Node& root) {
  if (!root.is_object()) return fail("not a JSON object");
  PresignResponse p;
  bool has_path = false;
  std::vector<std::string_view> seen;
  for (const auto& m : root.object()) {
    const json::Node& v = m.value;
    // Called only for the keys read below, so a repeated unknown key passes. A key given first as
    // null and then as text is still a repeat.
    auto once = [&]() -> Result<void> {
      for (auto k : seen)
        if (k == m.key) return fail(format("{} given twice", m.key));
      seen.push_back(m.key);
      return ok();
    };
    if (m.key == "path") {
      if (auto r = once(); !r) return std::move(r).error();
      if (!v.is_string()) return fail("path is not a string");
      p.path = std::string(v.string());
      has_path = true;
    } else if (m.key == "upload_url" || m.key == "upload_id") {
      if (auto r = once(); !r) return std::move(r).error();
      auto& out = m.key == "upload_url" ? p.upload_url : p.upload_id;
      // Null means the same as leaving the key out. A null upload_id therefore leaves the plan a
      // single PUT.
      if (v.is_null()) continue;
      if (!v.is_string()) return fail(format("{} is not a string", m.key));
      out = std::string(v.string());
    } else if (m.key == "part_urls") {
      if (auto r = once(); !r) return std::move(r).error();
      if (!v.is_array()) return fail("part_urls is not a list");
      for (const auto& item : v.array()) {
        if (!item.is_string()) return fail("part_urls holds a non-string");
        p.part_urls.emplace_back(item.string());
      }
    } else if (m.key == "part_sizes") {
      if (auto r = once(); !r) return std::move(r).error();
      if (!v.is_array()) return fail("part_sizes is not a list");
      for (const auto& item : v.array()) {
        // The parser has separate kinds for signed and unsigned integers, so both are accepted,
        // the signed one only when it is not negative. A fraction or a text fails the whole plan.
        if (item.kind == json::Kind::Int && item.i >= 0) p.part_sizes.push_back(static_cast<std::uint64_t>(item.i));
        else if (item.kind == json::Kind::UInt) p.part_sizes.push_back(item.u);
        else return fail("part_sizes holds a value that is not an unsigned integer");
      }
    }
  }
  if (!has_path) return fail("missing field `path`");
  return p;
}

}  // namespace

// Best effort: it returns nothing, so callers go on to report the error that made them abort. A
// request that cannot be sent is only logged.
void abort_multipart_upload(const CloudClient& client, std::string_view access_token, const std::string& board_id,
                            const std::string& path, const std::string& upload_id) {
  HttpRequest r = function_request(client, "POST", "upload-to-wasabi", access_token);
  boost::json::object body{{"mode", "abort"}, {"board_id", board_id}, {"path", path}, {"upload_id", upload_id}};
  set_json_body(r, boost::json::serialize(body));
  auto sent = client.http.send(r);
  if (!sent) log::warn(kClientLog, "Failed to abort multipart upload for {}: {}", path, sent.message());
}

namespace {

// The bytes into the store as the plan says: one PUT, or its parts one after
// another (up to three attempts each). A failure of a multipart transfer
// cancels the upload before it is returned. The parts, for the completion.
CloudResult<std::vector<std::pair<std::uint32_t, std::string>>> transfer_image_bytes(
    const CloudClient& client, std::string_view access_token, const ImageUpload& image, const PresignResponse& plan) {
  std::vector<std::pair<std::uint32_t, std::string>> parts;
  // The upload id alone selects the mode. Without one, upload_url is required and the returned
  // list of parts stays empty; with one, upload_url is not looked at.
  if (!plan.upload_id) {
    if (!plan.upload_url)
      return CloudError::unknown("Presign response contained neither an upload URL nor an upload id");
    auto url = check_storage_url(*plan.upload_url, client.project_url);
    if (!url) return std::move(url).error();
    auto storage = create_storage_http_client();
    if (!storage) return std::move(storage).error();
    HttpRequest put;
    put.method = "PUT";
    put.url = std::string(url->buffer());
    put.headers.emplace_back("Content-Type", image.content_type);
    put.body_view = image.bytes;
    auto sent = send_request(*storage, put);
    if (!sent) return std::move(sent).error();
    HttpResponse& r = sent->response;
    if (r.status < 200 || r.status > 299) {
      std::string text = redact_urls_in(r.body);
      log::error(kClientLog, "Image PUT to storage failed: {} - {}", r.status, text);
      return cloud_error_from_status(r.status, std::move(text));
    }
    return parts;
  }
  // The error is built before this runs and handed back unchanged, so the abort cannot replace the
  // cause. It reads upload_id, which is known to be set from here on.
  auto cancel_and = [&](CloudError e) -> CloudError {
    abort_multipart_upload(client, access_token, image.board_id, plan.path, *plan.upload_id);
    return e;
  };
  // The two lists are read by the same index in the loop below, so they must have equal length,
  // and an empty plan would send nothing.
  if (plan.part_urls.empty() || plan.part_urls.size() != plan.part_sizes.size())
    return cancel_and(CloudError::unknown("Presign response returned a mismatched multipart plan"));
  std::uint64_t sum = 0;
  bool overflow = false;
  for (auto s : plan.part_sizes) {
    // Without this test a wrapped sum could match by chance: sizes of 18446744073709551615 and 6
    // add up to 5 and would seem to fit a 5-byte image.
    if (sum > UINT64_MAX - s) overflow = true;
    sum += s;
  }
  // An exact match is what lets the loop below cut the image without further bounds checks. Sizes
  // 5, 5 and 2 for 12 bytes give offsets 0, 5 and 10 and leave nothing over.
  if (overflow || sum != image.bytes.size())
    return cancel_and(CloudError::unknown(
        format("Multipart plan covers {} bytes but the image is {}", overflow ? UINT64_MAX : sum, image.bytes.size())));
  // All part URLs are checked before the first byte is sent, so one bad URL cannot leave the
  // upload half done.
  std::vector<std::string> urls;
  for (const auto& raw : plan.part_urls) {
    auto url = check_storage_url(raw, client.project_url);
    if (!url) return cancel_and(std::move(url).error());
    urls.emplace_back(url->buffer());
  }
  auto storage = create_storage_http_client();
  if (!storage) return cancel_and(std::move(storage).error());
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    // Part numbers start at 1 while the index starts at 0; the completion call reports these same
    // numbers.
    const auto number = static_cast<std::uint32_t>(i + 1);
    HttpRequest put;
    put.method = "PUT";
    put.url = urls[i];
    put.body_view = image.bytes.substr(offset, plan.part_sizes[i]);
    // Moved on once per part, outside the retry loop, so a repeated attempt sends the same bytes
    // again.
    offset += plan.part_sizes[i];
    std::optional<CloudError> last;
    bool done = false;
    for (int attempt = 0; attempt < 3 && !done; ++attempt) {
      auto sent = storage->send(put);
      if (!sent) {
        last = CloudError::network(sent.message());
        continue;
      }
      HttpResponse& r = sent->response;
      // Timeouts, throttling and server errors may pass, so they use up an attempt and the part is
      // tried again at once. Any other status outside 2xx cancels the upload without a retry.
      if (r.status == 408 || r.status == 429 || r.status >= 500) {
        last = CloudError::unknown(format("Part {} upload failed with status {}", number, r.status));
        continue;
      }
      if (r.status < 200 || r.status > 299) return cancel_and(cloud_error_from_status(r.status, redact_urls_in(r.body)));
      // The completion has to name each part's ETag, so a part stored without a readable one is
      // useless. The text is kept exactly as received, including any quotes.
      auto etag = r.header("etag");
      if (!etag || !visible_text(*etag))
        return cancel_and(CloudError::unknown(format("Part {} upload returned no ETag", number)));
      parts.emplace_back(number, std::string(*etag));
      done = true;
    }
    // last is set here: each attempt that neither returned nor finished the part stored its error
    // first.
    if (!done) return cancel_and(std::move(*last));
  }
  return parts;
}

// The "complete" body of one picture (the keys of the single mode).
boost::json::object completion_of(const ImageUpload& image, const PresignResponse& plan,
                                  const std::vector<std::pair<std::uint32_t, std::string>>& parts) {
  // Leaves out "mode", since the single call adds it to this object while the batch call puts it
  // on the enclosing one. Only a multipart plan adds upload_id and the parts, in the order they
  // were sent.
  boost::json::object body{{"board_id", image.board_id},    {"path", plan.path},
                           {"content_type", image.content_type}, {"filename", image.filename},
                           {"width", image.width},          {"height", image.height}};
  if (plan.upload_id) {
    body["upload_id"] = *plan.upload_id;
    boost::json::array list;
    for (const auto& [n, etag] : parts) list.push_back(boost::json::object{{"part_number", n}, {"etag", etag}});
    body["parts"] = std::move(list);
  }
  return body;
}

}  // namespace

// Runs presign, transfer and completion for one image and returns the path given by the
// completion, not the one in the plan. The board id and file name are validated before the first
// request, so a bad one costs no network call.
CloudResult<std::string> upload_image_to_storage(const CloudClient& client, std::string_view access_token,
                                                 const ImageUpload& image) {
  if (auto v = security::validate_id(image.board_id, "board"); !v) return CloudError::unknown(v.message());
  if (auto v = security::validate_filename(image.filename); !v) return CloudError::unknown(v.message());

  HttpRequest presign = function_request(client, "POST", "upload-to-wasabi", access_token);
  boost::json::object presign_body{{"mode", "presign"},
                                   {"board_id", image.board_id},
                                   {"content_type", image.content_type},
                                   {"size_bytes", static_cast<std::uint64_t>(image.bytes.size())}};
  set_json_body(presign, boost::json::serialize(presign_body));
  auto planned = send_request(client.http, presign);
  if (!planned) return std::move(planned).error();
  HttpResponse& pr = planned->response;
  if (pr.status < 200 || pr.status > 299) {
    std::string text = redact_urls_in(pr.body);
    log::error(kClientLog, "Image upload presign failed: {} - {}", pr.status, text);
    return cloud_error_from_status(pr.status, std::move(text));
  }
  auto plan = read_presign(pr.body);
  if (!plan) return CloudError::unknown(format("Failed to parse presign response: {}", plan.message()));

  auto parts = transfer_image_bytes(client, access_token, image, *plan);
  // No abort is needed here, because the transfer has already cancelled a multipart upload before
  // returning its error.
  if (!parts) return std::move(parts).error();
  const bool multipart = plan->upload_id.has_value();
  // Reads upload_id without a test, so it may be called only when multipart is true; a single PUT
  // has nothing to abort.
  auto cancel_and = [&](CloudError e) -> CloudError {
    abort_multipart_upload(client, access_token, image.board_id, plan->path, *plan->upload_id);
    return e;
  };

  HttpRequest complete = function_request(client, "POST", "upload-to-wasabi", access_token);
  boost::json::object body = completion_of(image, *plan, *parts);
  body["mode"] = "complete";
  set_json_body(complete, boost::json::serialize(body));
  auto sent = send_request(client.http, complete);
  if (!sent) return multipart ? cancel_and(std::move(sent).error()) : std::move(sent).error();
  HttpResponse& cr = sent->response;
  if (cr.status < 200 || cr.status > 299) {
    std::string text = redact_urls_in(cr.body);
    log::error(kClientLog, "Image upload completion failed: {} - {}", cr.status, text);
    auto e = cloud_error_from_status(cr.status, std::move(text));
    return multipart ? cancel_and(std::move(e)) : e;
  }
  auto path = read_required_text(cr.body, "path");
  // The backend has already answered with success at this point, so an unreadable answer is
  // reported without aborting the upload.
  if (!path) return CloudError::unknown(format("Failed to parse upload response: {}", path.message()));
  return std::move(*path);
}

namespace {

// The refusal a batch gives one picture ({status, error, code?}), as the
// single mode's answer of that status would be; none for an entry that is
// not one.
std::optional<CloudError> item_refusal(const json::Node& item) {
  // An entry without a usable status, or with one in 200-299, is no refusal and is left for the
  // caller to read as a result. For {"status": 403, "error": "x"} the error is built from 403 and
  // the text {"error":"x"}.
  if (!item.is_object()) return std::nullopt;
  std::optional<std::uint16_t> status;
  boost::json::object text;
  for (const auto& m : item.object()) {
    // The range is tested before narrowing to 16 bits; otherwise 65936 would turn into 400.
    if (m.key == "status" && m.value.kind == json::Kind::Int && m.value.i >= 100 && m.value.i <= 599)
      status = static_cast<std::uint16_t>(m.value.i);
    else if (m.key == "status" && m.value.kind == json::Kind::UInt && m.value.u >= 100 && m.value.u <= 599)
      status = static_cast<std::uint16_t>(m.value.u);
    else if ((m.key == "error" || m.key == "code") && m.value.is_string())
      text[m.key] = std::string(m.value.string());
  }
  if (!status || (*status >= 200 && *status <= 299)) return std::nullopt;
  return cloud_error_from_status(*status, boost::json::serialize(text));
}

// The batch call itself: the text of its answer.
CloudResult<std::string> batch_call(const CloudClient& client, std::string_view access_token,
                                       boost::json::object body, std::string_view what) {
  HttpRequest request = function_request(client, "POST", "upload-to-wasabi", access_token);
  set_json_body(request, boost::json::serialize(body));
  auto sent = send_request(client.http, request);
  if (!sent) return std::move(sent).error();
  HttpResponse& r = sent->response;
  if (r.status < 200 || r.status > 299) {
    std::string text = redact_urls_in(r.body);
    // An older server without the batch modes: the caller goes one by one.
    if (r.status != 400 || text.find("INVALID_MODE") == std::string::npos)
      log::error(kClientLog, "Image upload {} failed: {} - {}", what, r.status, text);
    return cloud_error_from_status(r.status, std::move(text));
  }
  // The caller must keep this string alive while it uses the document parsed from it.
  return std::move(r.body);
}

// A batch's board id and size, checked before anything is sent.
std::optional<CloudError> refuse_batch(std::string_view board_id, std::size_t count) {
  if (auto v = security::validate_id(board_id, "board"); !v) return CloudError::unknown(v.message());
  if (count == 0 || count > kImageBatchLimit)
    return CloudError::unknown(format("A batch holds 1 to {} pictures", kImageBatchLimit));
  return std::nullopt;
}

// The answer's list under `key`, one entry a picture.
Result<const json::Node*> answer_list(const Result<json::Document>& doc, std::string_view key, std::size_t count) {
  // Takes the parse result as it is, so a parse error passes through the same return as a wrong
  // shape. The pointer returned leads into doc, which must outlive it.
  if (!doc) return doc.error();
  const json::Node& root = doc->root();
  if (!root.is_object()) return fail("not a JSON object");
  const json::Node* list = nullptr;
  for (const auto& m : root.object()) {
    if (m.key != key) continue;
    if (list) return fail(format("{} given twice", key));
    list = &m.value;
  }
  if (!list) return fail(format("missing field `{}`", key));
  if (!list->is_array()) return fail(format("{} is not a list", key));
  // Entries are matched to images by position alone, so one missing or extra entry would assign
  // answers to the wrong image. The whole answer is refused instead.
  if (list->array().size() != count)
    return fail(format("{} holds {} answers for {} pictures", key, list->array().size(), count));
  return list;
}

}  // namespace

CloudResult<std::vector<CloudResult<PresignResponse>>> presign_images(const CloudClient& client,
                                                                      std::string_view access_token,
                                                                      std::string_view board_id,
                                                                      const std::vector<ImageUpload>& images) {
  // Presigning needs only each image's type and size, so the bytes are not copied into the plan
  // request.
  std::vector<ImageToPlan> plan;
  for (const auto& image : images) plan.push_back({image.content_type, static_cast<std::uint64_t>(image.bytes.size())});
  return presign_images(client, access_token, board_id, plan);
}

CloudResult<std::vector<CloudResult<PresignResponse>>> presign_images(const CloudClient& client,
                                                                      std::string_view access_token,
                                                                      std::string_view board_id,
                                                                      const std::vector<ImageToPlan>& images) {
  // The outer result fails when the batch as a whole fails; the inner ones carry each image's own
  // plan or error. Every pass of the loop below adds exactly one entry, so if the second of three
  // images is refused the list is plan, error, plan, in the order of the images.
  if (auto refused = refuse_batch(board_id, images.size())) return std::move(*refused);
  boost::json::array list;
  for (const auto& image : images)
    list.push_back(boost::json::object{{"content_type", image.content_type}, {"size_bytes", image.size_bytes}});
  auto text = batch_call(client, access_token,
                         boost::json::object{{"mode", "presign_batch"}, {"board_id", board_id}, {"images", list}},
                         "presign");
  if (!text) return std::move(text).error();
  const auto doc = json::parse_strict(*text);  // its strings point into the text
  auto answers = answer_list(doc, "uploads", images.size());
  if (!answers) return CloudError::unknown(format("Failed to parse presign response: {}", answers.message()));
  std::vector<CloudResult<PresignResponse>> plans;
  for (const json::Node& item : (*answers)->array()) {
    if (auto refused = item_refusal(item)) {
      log::error(kClientLog, "Image upload presign failed: {} - {}", refused->status, refused->message);
      plans.emplace_back(std::move(*refused));
      continue;
    }
    auto plan = read_presign_node(item);
    if (!plan) {
      plans.emplace_back(CloudError::unknown(format("Failed to parse presign response: {}", plan.message())));
      continue;
    }
    plans.emplace_back(std::move(*plan));
  }
  return plans;
}

// The middle step for batch callers, run once per image between presign_images and
// complete_images. Its parts go into the SentImage handed to the completion.
CloudResult<UploadedParts> send_image_bytes(const CloudClient& client, std::string_view access_token,
                                            const ImageUpload& image, const PresignResponse& plan) {
  return transfer_image_bytes(client, access_token, image, plan);
}

// Each entry's image pointer is followed without a null test, so it must point to a live image
// throughout the call. Results come back in the order of sent, one for each image.
CloudResult<std::vector<CloudResult<std::string>>> complete_images(const CloudClient& client,
                                                                   std::string_view access_token,
                                                                   std::string_view board_id,
                                                                   const std::vector<SentImage>& sent) {
  if (auto refused = refuse_batch(board_id, sent.size())) return std::move(*refused);
  boost::json::array list;
  for (const auto& s : sent) list.push_back(completion_of(*s.image, s.plan, s.parts));
  // Used when the batch call itself fails, since then no image has been confirmed. Images sent by
  // a single PUT have no upload id and are skipped.
  auto cancel_all = [&] {
    for (const auto& s : sent)
      if (s.plan.upload_id) abort_multipart_upload(client, access_token, s.image->board_id, s.plan.path, *s.plan.upload_id);
  };
  auto text = batch_call(client, access_token,
                         boost::json::object{{"mode", "complete_batch"}, {"board_id", board_id}, {"images", list}},
                         "completion");
  if (!text) {
    cancel_all();
    return std::move(text).error();
  }
  const auto doc = json::parse_strict(*text);  // its strings point into the text
  auto answers = answer_list(doc, "results", sent.size());
  if (!answers) return CloudError::unknown(format("Failed to parse upload response: {}", answers.message()));
  std::vector<CloudResult<std::string>> paths;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const json::Node& item = (*answers)->array()[i];
    if (auto refused = item_refusal(item)) {
      log::error(kClientLog, "Image upload completion failed: {} - {}", refused->status, refused->message);
      // A refusal concerns this image alone, so only its own multipart upload is aborted and the
      // other images keep their results.
      if (sent[i].plan.upload_id)
        abort_multipart_upload(client, access_token, sent[i].image->board_id, sent[i].plan.path, *sent[i].plan.upload_id);
      paths.emplace_back(std::move(*refused));
      continue;
    }
    std::optional<std::string> path;
    if (item.is_object())
      for (const auto& m : item.object())
        if (m.key == "path" && m.value.is_string()) path = std::string(m.value.string());
    // An entry that is neither a refusal nor holds a text path becomes an error for this image;
    // the loop goes on, so the positions still match.
    if (!path) {
      paths.emplace_back(CloudError::unknown("Failed to parse upload response: missing field `path`"));
      continue;
    }
    paths.emplace_back(std::move(*path));
  }
  return paths;
}

}  // namespace quenza::cloud
