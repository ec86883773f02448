/*
 * Reads and writes image elements and their crop rectangle, and turns a crop into a JSON value for
 * cloud rows. Reading is driven by field tables: each key's code picks the member to fill, and
 * codes that are not the image's own go on to the common reader. Writing is one template per type,
 * so the same key order serves text, JSON values and tree comparison. The crop's value form reuses
 * that template through a ValueBuilder.
 */
#include <boost/json/value.hpp>

#include "model/codec.h"
#include "model/element_values.h"

namespace quenza::model {
namespace codec {
namespace {

enum ImageField : int {
  kSrc = kOwn,
  kOriginalWidth,
  kOriginalHeight,
  kParentColumn,
  kThumbnailSrc,
  kCrop,
  kTitle,
  kIsPlaceholder,
  kPendingOptimization,
  kOriginalSrc,
};

constexpr json::FieldSpec kImageFields[] = {
    QUENZA_ELEMENT_HEAD_FIELDS,
    {"src", true, kSrc},
    {"originalWidth", true, kOriginalWidth},
    {"originalHeight", true, kOriginalHeight},
    {"parentColumn", false, kParentColumn},
    {"thumbnailSrc", false, kThumbnailSrc},
    {"crop", false, kCrop},
    {"title", false, kTitle},
    {"isPlaceholder", false, kIsPlaceholder},
    QUENZA_ELEMENT_MIRROR_FIELDS,
    {"pendingOptimization", false, kPendingOptimization},
    {"originalSrc", false, kOriginalSrc},
    QUENZA_ELEMENT_TAIL_FIELDS,
};
// Ten own fields plus thirteen from the macros; the text of kImageSpec repeats the number and has
// to follow it.
static_assert(std::size(kImageFields) == 23);
constexpr json::RecordSpec kImageSpec{"struct variant Element::Image", kImageFields, 16,
                                      "struct variant Element::Image with 23 elements"};

// The codes 0 to 3 are positions in the pointer array that read() builds for a CropRect, not
// ImageField values.
constexpr json::FieldSpec kCropFields[] = {
    {"x", true, 0}, {"y", true, 1}, {"width", true, 2}, {"height", true, 3}};
constexpr json::RecordSpec kCropSpec{"struct CropRect", kCropFields, 4,
                                     "struct CropRect with 4 elements"};

}  // namespace

bool read(const Node& n, CropRect& out, ReadContext& ctx) {
  return json::read_record(n, kCropSpec, ctx, [&](const json::FieldSpec& f, const Node& v) {
    // Must stand in the order of the codes in kCropFields: "width" has code 2 and so lands in
    // fields[2], &out.width. Swapping two entries would still compile and mix up the numbers.
    double* fields[] = {&out.x, &out.y, &out.width, &out.height};
    return read_f64(v, *fields[f.code], ctx);
  });
}

bool read_kind(const KindInput& in, ImageElement& e, ReadContext& ctx) {
  return read_kind_fields(in, kImageSpec, ctx, [&](const json::FieldSpec& f, const Node& v) {
    switch (f.code) {
      case kSrc: return read_string(v, e.src, ctx);
      case kOriginalWidth: return read_f64(v, e.originalWidth, ctx);
      case kOriginalHeight: return read_f64(v, e.originalHeight, ctx);
      case kParentColumn: return read_opt_string(v, e.parentColumn, ctx);
      case kThumbnailSrc: return read_opt_string(v, e.thumbnailSrc, ctx);
      // Null clears the crop. Anything else is read into a fresh CropRect built in place, so a
      // failed read leaves a partly filled crop behind, and the false result is what tells the
      // caller not to use it.
      case kCrop:
        if (v.is_null()) {
          e.crop.reset();
          return true;
        }
        return read(v, e.crop.emplace(), ctx);
      case kTitle: return read_opt_string(v, e.title, ctx);
      case kIsPlaceholder: return read_opt_bool(v, e.isPlaceholder, ctx);
      // This field and originalSrc are read leniently: a wrong kind of value does not fail the
      // element, unlike the other own fields.
      case kPendingOptimization: e.pendingOptimization = json::lenient_bool(v); return true;
      case kOriginalSrc: e.originalSrc = json::lenient_string(v); return true;
      default: return read_common_field(f.code, v, e, ctx);
    }
  });
}

template <class W>
void write(W& w, const CropRect& v) {
  w.begin_object();
  w.key("x");
  w.number(v.x);
  w.key("y");
  w.number(v.y);
  w.key("width");
  w.number(v.width);
  w.key("height");
  w.number(v.height);
  w.end_object();
}

template <class W>
void write_kind(W& w, const ImageElement& e) {
  write_element_head(w, "image", e);
  w.key("src");
  w.string(e.src);
  w.key("originalWidth");
  w.number(e.originalWidth);
  w.key("originalHeight");
  w.number(e.originalHeight);
  w.key("parentColumn");
  // The key is written even without a parent column, as null, whereas an absent crop below leaves
  // its key out altogether. A tree comparison sees null and a missing key as different, so keep
  // each form.
  if (e.parentColumn) w.string(*e.parentColumn);
  else w.null();
  write_opt(w, "thumbnailSrc", e.thumbnailSrc);
  if (e.crop) {
    w.key("crop");
    write(w, *e.crop);
  }
  write_opt(w, "title", e.title);
  write_opt(w, "isPlaceholder", e.isPlaceholder);
  write_element_mirrors(w, e);
  write_opt(w, "pendingOptimization", e.pendingOptimization);
  write_opt(w, "originalSrc", e.originalSrc);
  write_element_tail(w, e);
}

QUENZA_CODEC_WRITERS(CropRect);
QUENZA_KIND_WRITERS(ImageElement);

}  // namespace codec

// Unlike write_kind, which omits an absent crop, this gives an explicit JSON null.
boost::json::value crop_rect_to_value(const std::optional<CropRect>& crop) {
  if (!crop) return nullptr;
  json::ValueBuilder b;
  codec::write(b, *crop);
  return b.take();
}

// Replaces a value already under "crop", so an absent crop overwrites an old rectangle with null
// instead of leaving it in place.
void crop_to_value_field(boost::json::object& obj, const std::optional<CropRect>& crop) {
  obj.insert_or_assign("crop", crop_rect_to_value(crop));
}

std::string cap_data_url_src(std::string src) {
  // The comparison is strict: a "data:" text of exactly 16777216 bytes is kept, one byte more is
  // replaced.
  if (src.size() > kMaxInlineDataUrlBytes && src.compare(0, 5, "data:") == 0)
    return std::string(PLACEHOLDER_IMAGE_DATA_URL);
  return src;
}

}  // namespace quenza::model
