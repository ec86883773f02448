// Reading a save_image request in its two forms. Everything here happens
// before a byte is written, and the size caps are applied before the picture
// (or its decoded Base64 form) is held in memory twice.
#include <boost/json.hpp>

#include "core/base64.h"
#include "images/file_util.h"
#include "images/images.h"

namespace quenza::images {

namespace {

// A null pointer stands for a header that was not sent. Tabs and printable ASCII pass, any other
// byte fails; an empty value passes too, so a caller that needs text must test for that itself.
bool usable_header(const std::string* value) {
  if (!value) return false;
  for (unsigned char c : *value) {
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
  }
  return true;
}

std::string too_big_message(std::uint64_t size) {
  return "File size (" + detail::megabytes_text(size) + " MB) exceeds maximum allowed size (50 MB)";
}

}  // namespace

Result<SaveImageRequest> read_raw_save_image_request(Bytes body, const std::string* image_id_header,
                                                     const std::string* format_header,
                                                     const std::string* background_header) {
  // The null case is ruled out first, which is what allows the pointer to be followed in the
  // second test.
  if (!usable_header(image_id_header) || image_id_header->empty())
    return fail("Missing or empty x-image-id header");
  SaveImageRequest request;
  request.image_id = *image_id_header;
  // An optional header with unusable bytes is treated as absent, not as an error.
  if (usable_header(format_header)) request.image_format = *format_header;
  // Any usable value other than exactly "true" gives false; only a missing or unusable header
  // leaves the field unset.
  if (usable_header(background_header)) request.background_conversion = *background_header == "true";
  if (body.size() > kMaxImageBytes) return fail(too_big_message(body.size()));
  request.data = std::move(body);
  return request;
}

Result<SaveImageRequest> read_json_save_image_request(const boost::json::value& body) {
  const auto* object = body.if_object();
  if (!object) return fail("save_image JSON body must be an object");
  const auto* id = object->if_contains("imageId");
  if (!id || !id->is_string() || id->get_string().empty())
    return fail("Missing or empty imageId in save_image JSON body");
  const auto* data = object->if_contains("data");
  if (!data || !data->is_string()) return fail("Missing base64 `data` in save_image JSON body");
  std::string_view text = data->get_string();
  std::size_t padding = 0;
  for (std::size_t i = text.size(); i > 0 && padding < 2 && text[i - 1] == '='; --i) ++padding;
  // The decoded size is worked out from the length alone, before any decoding. "QQ==" has one
  // group of four, so 3 bytes less 2 for padding gives 1. A text of just "==" has no full group;
  // the comparison below then yields 0 instead of letting the unsigned subtraction wrap.
  std::uint64_t groups = text.size() / 4 * 3;
  std::uint64_t estimate = groups > padding ? groups - padding : 0;
  if (estimate > kMaxImageBytes) {
    return fail("Encoded image data (" + detail::megabytes_text(estimate) +
                " MB once decoded) exceeds maximum allowed size (50 MB)");
  }
  // The estimate says nothing about the characters themselves, so malformed text is found only
  // here.
  auto decoded = decode_base64(text);
  if (!decoded) return fail("Invalid base64 image data: " + decoded.message());
  if (decoded->empty()) return fail("Decoded image data is empty");
  SaveImageRequest request;
  request.image_id = std::string(id->get_string());
  request.data = std::move(decoded).value();
  // An optional member of the wrong JSON type is ignored, whereas a wrong type for imageId or data
  // fails the request.
  if (const auto* format = object->if_contains("imageFormat"); format && format->is_string())
    request.image_format = std::string(format->get_string());
  if (const auto* background = object->if_contains("backgroundConversion"); background && background->is_bool())
    request.background_conversion = background->get_bool();
  return request;
}

std::string save_image_result_json(const SaveImageResult& result) {
  boost::json::object o;
  o["id"] = result.id;
  o["path"] = result.path;
  o["width"] = result.width;
  o["height"] = result.height;
  // The two optional keys are left out when they have nothing to report, so readers must expect a
  // missing key rather than null or false.
  if (result.thumbnail_path) o["thumbnail_path"] = *result.thumbnail_path;
  if (result.pending_optimization) o["pending_optimization"] = true;
  return boost::json::serialize(o);
}

}  // namespace quenza::images
