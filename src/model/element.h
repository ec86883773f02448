// Elements: the nine kinds of board items, tagged by "type" in JSON.
// Each kind holds the shared fields (ElementCommon) and its own; the C++
// declaration order of a kind's fields is not the JSON key order, which the
// writers in element_json.cpp own.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quenza::model {

struct ElementCommon {
  std::string id;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double rotation = 0;
  int32_t zIndex = 0;
  std::optional<bool> locked;
  std::optional<double> opacity;
  std::optional<bool> mirroredX;  // lenient
  std::optional<bool> mirroredY;  // lenient
  int32_t syncVersion = 1;
  bool synced = false;
  bool operator==(const ElementCommon&) const = default;
};

// Fractions of the picture's own size, from its top-left corner.
struct CropRect {
  double x = 0;
  double y = 0;
  double width = 1;
  double height = 1;
  bool operator==(const CropRect&) const = default;
};

struct ImageElement : ElementCommon {
  std::string src;
  double originalWidth = 0;
  double originalHeight = 0;
  std::optional<std::string> parentColumn;  // written as null when absent
  std::optional<std::string> thumbnailSrc;
  std::optional<CropRect> crop;
  std::optional<std::string> title;
  std::optional<bool> isPlaceholder;
  std::optional<bool> pendingOptimization;  // lenient
  std::optional<std::string> originalSrc;   // lenient
  bool operator==(const ImageElement&) const = default;
};

struct NoteElement : ElementCommon {
  std::string title;
  std::string content;
  std::optional<std::string> color;
  std::optional<int64_t> colorSlotIndex;  // lenient
  std::optional<std::string> roadmapRef;  // lenient, "RM-" and 3 to 6 digits
  bool operator==(const NoteElement&) const = default;
};

struct TodoItem {
  std::string id;
  std::string text;
  bool completed = false;
  std::optional<int64_t> indent;  // lenient, any number rounded
  bool operator==(const TodoItem&) const = default;
};

struct TodoElement : ElementCommon {
  std::vector<TodoItem> items;
  std::optional<std::string> color;
  std::optional<std::string> title;       // lenient
  std::optional<int64_t> colorSlotIndex;  // lenient
  bool operator==(const TodoElement&) const = default;
};

struct SwatchElement : ElementCommon {
  std::string color;
  std::optional<std::string> title;  // lenient
  bool operator==(const SwatchElement&) const = default;
};

struct DrawingStroke {
  std::string color;
  std::optional<double> alpha;
  double width = 0;
  std::vector<double> points;  // x0, y0, x1, y1, ...
  bool operator==(const DrawingStroke&) const = default;
};

struct DrawingElement : ElementCommon {
  std::vector<DrawingStroke> strokes;  // lenient: unreadable strokes are left out
  std::optional<double> viewWidth;     // lenient
  std::optional<double> viewHeight;    // lenient
  bool operator==(const DrawingElement&) const = default;
};

struct GuideElement : ElementCommon {
  std::string guideKind;                  // lenient
  std::vector<std::string> enabledLines;  // lenient
  std::string lineColor;                  // lenient
  std::optional<double> lineWidth;        // lenient
  bool operator==(const GuideElement&) const = default;
};

struct ColumnElement : ElementCommon {
  std::string title;
  std::vector<std::string> children;
  double padding = 0;
  double titleFontSize = 0;
  bool operator==(const ColumnElement&) const = default;
};

struct LinkElement : ElementCommon {
  std::string linkType;
  std::optional<std::string> targetBoardId;
  std::optional<std::string> url;
  std::string label;
  std::optional<std::string> previewImageSrc;
  bool operator==(const LinkElement&) const = default;
};

struct AttachedEndpoint {
  std::string elementId;
  std::string anchor;
  bool operator==(const AttachedEndpoint&) const = default;
};

struct FreeEndpoint {
  double x = 0;
  double y = 0;
  bool operator==(const FreeEndpoint&) const = default;
};

// Tagged by "kind" in JSON: "attached" or "free".
struct ConnectorEndpoint {
  using Attached = AttachedEndpoint;
  using Free = FreeEndpoint;
  std::variant<AttachedEndpoint, FreeEndpoint> data;

  bool is_attached() const { return data.index() == 0; }
  bool operator==(const ConnectorEndpoint&) const = default;
};

struct ControlPoint {
  double x = 0;
  double y = 0;
  bool operator==(const ControlPoint&) const = default;
};

struct ConnectorElement : ElementCommon {
  ConnectorEndpoint startEndpoint;
  ConnectorEndpoint endEndpoint;
  std::optional<std::string> lineColor;
  std::optional<double> lineThickness;
  std::optional<std::string> dashStyle;
  std::optional<std::string> arrowDirection;
  std::optional<std::string> lineType;
  std::optional<ControlPoint> controlPoint;
  std::optional<std::string> label;
  std::optional<double> labelFontSize;
  bool operator==(const ConnectorElement&) const = default;
};

// The union, in the order of the kinds (also the order in which an unknown
// tag's error lists the tag values).
using ElementData = std::variant<ImageElement, NoteElement, TodoElement, SwatchElement,
                                 DrawingElement, GuideElement, ColumnElement, LinkElement,
                                 ConnectorElement>;

// The kinds' tags, one per alternative of ElementData in its order: the one
// list of kinds every reader, writer and check of elements is tested against.
inline constexpr std::string_view kElementTypes[] = {
    "image", "note", "todo", "swatch", "drawing", "guide", "column", "link", "connector"};
static_assert(std::size(kElementTypes) == std::variant_size_v<ElementData>,
              "every kind has its tag");

struct Element {
  using Image = ImageElement;
  using Note = NoteElement;
  using Todo = TodoElement;
  using Swatch = SwatchElement;
  using Drawing = DrawingElement;
  using Guide = GuideElement;
  using Column = ColumnElement;
  using Link = LinkElement;
  using Connector = ConnectorElement;

  ElementData data;

  Element() = default;
  template <class K>
    requires std::is_constructible_v<ElementData, K&&> &&
             (!std::is_same_v<std::decay_t<K>, Element>)
  Element(K&& kind) : data(std::forward<K>(kind)) {}

  // The tag value ("image", "note", ...).
  std::string_view type() const { return kElementTypes[data.index()]; }
  const ElementCommon& common() const {
    return std::visit([](const auto& k) -> const ElementCommon& { return k; }, data);
  }
  ElementCommon& common() {
    return std::visit([](auto& k) -> ElementCommon& { return k; }, data);
  }
  const std::string& id() const { return common().id; }

  template <class K> K* get_if() { return std::get_if<K>(&data); }
  template <class K> const K* get_if() const { return std::get_if<K>(&data); }
  template <class K> bool is() const { return std::holds_alternative<K>(data); }

  bool operator==(const Element&) const = default;
};

}  // namespace quenza::model
