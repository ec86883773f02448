/*
 * Attaches derived images to an already stored one by posting them as base64 JSON to a backend
 * function. Both public requests take the same path: check the arguments, build the body, let
 * post_attach send it and sort out the status, then read the returned paths strictly. A 2xx answer
 * counts as success only when each expected path is there and not empty. Failures before sending
 * and unusable answers become Unknown errors, while other HTTP statuses keep their own kind.
 */
#include "cloud/client/image_attach.h"

#include <boost/json.hpp>

#include "core/base64.h"
#include "json/json.h"
#include "logging/log.h"
#include "security/security.h"

namespace quenza::cloud {
namespace {

// The optional string fields of a success answer, read strictly: a key
// given twice or a value that is neither a string nor null fails.
Result<void> read_optional_texts(std::string_view body, std::initializer_list<std::string_view> keys,
                                 std::initializer_list<std::optional<std::string>*> outs) {
  // `keys` and `outs` are parallel lists, so each key needs an output at the same position. With
  // two keys, a match on the second gives k = 1 and writes through outs.begin()[1]. On failure,
  // outputs filled earlier keep their values, so callers must drop the whole result.
  auto doc = json::parse_strict(body);
  if (!doc) return std::move(doc).error();
  const json::Node& root = doc->root();
  if (!root.is_object()) return fail(format("invalid type: {}, expected a JSON object", json::describe(root)));
  std::vector<bool> seen(keys.size(), false);
  for (const auto& m : root.object()) {
    std::size_t k = 0;
    for (std::string_view key : keys) {
      if (m.key == key) break;
      ++k;
    }
    // k reaches the end of the list only when no key matched; unknown fields are ignored, so the
    // backend can add new ones.
    if (k == keys.size()) continue;
    if (seen[k]) return fail(format("duplicate field `{}`", m.key));
    // Marked before the null test, so a null followed by a string for the same key still fails as
    // a duplicate.
    seen[k] = true;
    // Null leaves the output empty, just like a missing key; the caller decides whether that is
    // acceptable.
    if (m.value.is_null()) continue;
    if (!m.value.is_string())
      return fail(format("invalid type: {}, expected a string for `{}`", json::describe(m.value), m.key));
    *outs.begin()[k] = std::string(m.value.string());
  }
  return ok();
}

// An empty string counts as missing, since it cannot serve as a storage path.
bool present(const std::optional<std::string>& v) { return v && !v->empty(); }

// POSTs one attach body to upload-to-wasabi; the answer's text on 2xx.
CloudResult<std::string> post_attach(const CloudClient& client, std::string_view access_token,
                                     std::string_view mode, std::string_view storage_path, std::string body,
                                     std::string_view transport_context) {
  HttpRequest r = function_request(client, "POST", "upload-to-wasabi", access_token);
  set_json_body(r, std::move(body));
  auto sent = send_request(client.http, r, transport_context);
  if (!sent) return std::move(sent).error();
  HttpResponse& resp = sent->response;
  if (resp.status < 200 || resp.status > 299) {
    // Redacted before use because the text goes both to the log and into the returned error, whose
    // message may be displayed.
    std::string text = redact_urls_in(resp.body);
    log::error(kClientLog, "{} failed for '{}': {} - {}", mode, storage_path, resp.status, text);
    return cloud_error_from_status(resp.status, std::move(text));
  }
  return std::move(resp.body);
}

}  // namespace

CloudResult<AttachRenditionsResponse> request_attach_renditions(const CloudClient& client,
                                                                std::string_view access_token,
                                                                std::string_view board_id,
                                                                std::string_view storage_path,
                                                                std::string_view medium, std::string_view large) {
  // Checked first, so a malformed id costs no encoding work and no request.
  if (auto bad = security::validate_id(board_id, "board"); !bad) return CloudError::unknown(bad.message());
  // Both sizes are required together; one empty image refuses the whole call, so no half-filled
  // pair is sent.
  if (medium.empty() || large.empty())
    return CloudError::unknown("Refusing to attach an empty publication rendition");
  // Image bytes cannot stand in JSON as they are, so they travel as base64, which makes them about
  // a third larger: 300 bytes become 400 characters.
  boost::json::object body{{"mode", "attach_publication_renditions"},
                           {"board_id", board_id},
                           {"path", storage_path},
                           {"medium", encode_base64(medium)},
                           {"large", encode_base64(large)}};
  // The mode passed here only names the operation in the log line; the backend reads the one in
  // the body, so keep the two alike.
  auto text = post_attach(client, access_token, "attach_publication_renditions", storage_path,
                          boost::json::serialize(body), "attaching publication renditions");
  if (!text) return std::move(text).error();
  AttachRenditionsResponse out;
  auto read = read_optional_texts(*text, {"publication_medium_path", "publication_large_path"},
                                  {&out.publication_medium_path, &out.publication_large_path});
  if (!read)
    return CloudError::unknown(format("Failed to parse attach_publication_renditions response: {}", read.message()));
  // The reader accepts missing and null fields, so this test is what turns a 2xx answer lacking
  // either path into an error. After it, callers can rely on both values being set.
  if (!present(out.publication_medium_path) || !present(out.publication_large_path))
    return CloudError::unknown(
        format("attach_publication_renditions returned no rendition paths for {}", storage_path));
  return out;
}

// The single-image counterpart of request_attach_renditions. It also sends a content type, fixed
// as image/webp and not derived from the bytes, so the caller has to supply an image in that
// format.
CloudResult<AttachThumbnailResponse> request_attach_thumbnail(const CloudClient& client,
                                                              std::string_view access_token,
                                                              std::string_view board_id,
                                                              std::string_view storage_path,
                                                              std::string_view thumbnail) {
  if (auto bad = security::validate_id(board_id, "board"); !bad) return CloudError::unknown(bad.message());
  if (thumbnail.empty()) return CloudError::unknown("Refusing to attach an empty thumbnail");
  boost::json::object body{{"mode", "attach_thumbnail"},
                           {"board_id", board_id},
                           {"path", storage_path},
                           {"thumbnail", encode_base64(thumbnail)},
                           {"thumbnail_content_type", "image/webp"}};
  auto text = post_attach(client, access_token, "attach_thumbnail", storage_path, boost::json::serialize(body),
                          "attaching thumbnail");
  if (!text) return std::move(text).error();
  AttachThumbnailResponse out;
  auto read = read_optional_texts(*text, {"thumbnail_path"}, {&out.thumbnail_path});
  if (!read) return CloudError::unknown(format("Failed to parse attach_thumbnail response: {}", read.message()));
  // A success status alone does not prove the attachment; without a path the caller would have
  // nothing to record.
  if (!present(out.thumbnail_path))
    return CloudError::unknown(format("attach_thumbnail returned no thumbnail_path for {}", storage_path));
  return out;
}

}  // namespace quenza::cloud
