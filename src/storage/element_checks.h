// Clean-ups that repair what can be repaired without asking, and checks that
// refuse what cannot, for every element the page hands to a save; and the
// reading of element arrays from board files already on disk.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include "core/result.h"
#include "model/element.h"
#include "storage/element_limits.h"

namespace quenza::storage {

inline constexpr std::string_view PLACEHOLDER_IMAGE_SRC =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAC"
    "hwGA60e6kgAAAABJRU5ErkJggg==";

void sanitize_element(model::Element& element);
// For image elements: a refused src becomes the placeholder, refused
// thumbnailSrc and originalSrc are removed.
// `images_dir` is an optional as security::is_rejected_image_src takes it,
// made once by a caller that checks a list of elements: a copy of the path
// per image was a good part of the check.
void check_image_sources(model::Element& element, const std::optional<std::filesystem::path>& images_dir);
Result<void> validate_element(const model::Element& element);
// A save's walk over all its elements: each cleaned, its image sources
// checked, then validated and marked unsynced, stopping at the first
// refusal. A long list is walked in parts at once (as model::list_parts
// says), with the same elements and the first refusal in list order.
Result<void> clean_and_check_elements(std::vector<model::Element>& elements,
                                      const std::optional<std::filesystem::path>& images_dir);
// The same walk over a run of elements, on the calling thread.
Result<void> clean_and_check_element_run(std::span<model::Element> elements,
                                         const std::optional<std::filesystem::path>& images_dir);

Result<void> check_element_geometry(std::string_view id, double x, double y, double width,
                                    double height, double rotation);
Result<void> check_connector_line_color(std::string_view line_color, std::string_view element_id);
void sanitize_guide_fields(std::string& guide_kind, std::vector<std::string>& enabled_lines,
                           std::string& line_color, std::optional<double>& line_width);
void sanitize_drawing_strokes(std::vector<model::DrawingStroke>& strokes,
                              std::optional<double>& view_width, std::optional<double>& view_height,
                              double width, double height);
bool is_connector_anchor(std::string_view anchor);

// The first `n` Unicode scalars of `text` (the text itself when shorter).
void truncate_chars(std::string& text, std::size_t n);
std::string first_chars(std::string_view text, std::size_t n);
// Plain decimal, fewest digits that read back, no exponent.
std::string plain_number(double v);

// The "elements" array of a board file's document.
Result<boost::json::array*> board_elements_array(boost::json::value& document);
// Old todo elements to the items form, and missing sync keys filled in;
// true when anything changed.
bool migrate_todo_elements(boost::json::value& elements);
Result<std::vector<model::Element>> elements_from_value(const boost::json::value& array);

}  // namespace quenza::storage
