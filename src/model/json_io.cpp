/*
 * Converts model records to and from JSON text, parsed trees and Boost values by running the
 * codec's read and write over different sources and sinks. Readers fill a fresh record and return
 * either it or the context's error. Writers choose a Writer for text, a ValueBuilder for values or
 * a TreeMatcher for comparison. Boards also have routes that reuse element texts or read elements
 * in parallel runs; their texts are spliced into the array without being parsed again.
 */
#include "model/json_io.h"

#include "model/codec.h"

namespace quenza::model {
namespace {

// Room for the usual size of a record's text, so that writing a large board
// does not keep regrowing its buffer.
template <class T>
std::size_t size_hint(const T&) {
  // Fallback for types without an overload below. The hints are only starting sizes, so a wrong
  // one costs regrowth or memory, not correctness.
  return 256;
}
// Counts 600 bytes an element, so a board of 1000 elements starts with 600512 bytes.
std::size_t size_hint(const BoardData& v) { return 512 + v.elements.size() * 600; }
std::size_t size_hint(const std::vector<Element>& v) { return 64 + v.size() * 600; }
std::size_t size_hint(const BoardList& v) { return 512 + v.boards.size() * 400; }

}  // namespace

template <class T>
Result<T> from_value(const boost::json::value& v) {
  json::Document doc = json::Document::from_boost(v);
  return from_tree<T>(doc.root());
}

template <class T>
Result<T> from_tree(const json::Node& n) {
  T out{};
  json::ReadContext ctx;
  if (!codec::read(n, out, ctx)) return ctx.error();
  return out;
}

template <class T>
Result<T> from_text(std::string_view text) {
  // TRY returns the parse error at once, so text that is not valid JSON fails before the codec
  // sees it.
  json::Document doc = TRY(json::parse_strict(text));
  T out{};
  json::ReadContext ctx;
  if (!codec::read(doc.root(), out, ctx)) return ctx.error();
  return out;
}

template <class T>
std::string to_compact(const T& record) {
  json::Writer w(false, size_hint(record));
  codec::write(w, record);
  return w.take();
}

template <class T>
std::string to_pretty(const T& record) {
  // Doubled to leave room for line breaks and indentation.
  json::Writer w(true, size_hint(record) * 2);
  codec::write(w, record);
  return w.take();
}

template <class T>
boost::json::value to_value(const T& record) {
  json::ValueBuilder b;
  codec::write(b, record);
  return b.take();
}

std::string to_compact_spliced(const BoardData& data, std::span<const std::string_view> known,
                               std::vector<TextSpan>& spans, std::string buffer) {
  json::Writer w(false, size_hint(data), std::move(buffer));
  // An empty or missing entry in `known` means the element is written afresh; a filled one is
  // copied as it stands. `spans` is cleared first and then gets one entry per element in list
  // order.
  codec::write_board_data(w, data,
                          [&](json::Writer& out) { codec::write_elements(out, data.elements, known, &spans); });
  return w.take();
}

std::optional<BoardData> read_board_data_in_runs(const json::Node& tree, std::size_t runs,
                                                 const ElementRunWork& on_run,
                                                 std::vector<std::vector<Element>>* unjoined) {
  BoardData out{};
  json::ReadContext ctx;
  if (!codec::read_in_runs(tree, out, ctx, runs, on_run, unjoined)) {
    // A refusal leaves no lists with the caller. It also carries no error: the usual read has to
    // be run to get one. By then `on_run` may already have been called for some runs, so its
    // results must be dropped too.
    if (unjoined) unjoined->clear();
    return std::nullopt;
  }
  return out;
}

// Gives a whole array such as "[e1,e2]", the form that to_compact_with_element_runs expects; an
// empty run gives "[]".
std::string to_compact_element_run(std::span<const Element> elements) {
  json::Writer w(false, 16 + elements.size() * 600);
  w.begin_array();
  for (const Element& e : elements) codec::write(w, e);
  w.end_array();
  return w.take();
}

std::string to_compact_with_element_runs(const BoardData& data, std::span<const std::string> run_texts,
                                         std::string buffer) {
  std::size_t size = 512;
  for (const std::string& t : run_texts) size += t.size();
  json::Writer w(false, size, std::move(buffer));
  codec::write_board_data(w, data, [&](json::Writer& out) {
    out.begin_array();
    // Takes the brackets off each run and joins the insides: "[a,b]", "[]" and "[c]" become
    // [a,b,c]. A run of two bytes has no elements and is skipped, as an empty value would spoil
    // the commas. The element text comes from the runs alone, so they must be in list order and
    // match `data`.
    for (const std::string& t : run_texts)
      if (t.size() > 2) out.raw_value(std::string_view(t).substr(1, t.size() - 2));
    out.end_array();
  });
  return w.take();
}

// Builds no text: the matcher takes the same write calls as a Writer and checks them against the
// tree, so key order and number form count as well.
bool writes_as_tree(const BoardData& data, const json::Node& tree) {
  json::TreeMatcher m(tree);
  codec::write(m, data);
  return m.matched();
}

// The templates are defined in this source file, so other sources can link only against the types
// instantiated here; a new record type needs its own line below.
#define QUENZA_JSON_IO(T)                                        \
  template Result<T> from_value<T>(const boost::json::value&);   \
  template Result<T> from_tree<T>(const json::Node&);            \
  template Result<T> from_text<T>(std::string_view);             \
  template std::string to_compact<T>(const T&);                  \
  template std::string to_pretty<T>(const T&);                   \
  template boost::json::value to_value<T>(const T&)

QUENZA_JSON_IO(Board);
QUENZA_JSON_IO(BoardSettings);
QUENZA_JSON_IO(BackgroundColors);
QUENZA_JSON_IO(BoardData);
QUENZA_JSON_IO(ViewportState);
QUENZA_JSON_IO(Element);
QUENZA_JSON_IO(CropRect);
QUENZA_JSON_IO(TodoItem);
QUENZA_JSON_IO(DrawingStroke);
QUENZA_JSON_IO(ConnectorEndpoint);
QUENZA_JSON_IO(ControlPoint);
QUENZA_JSON_IO(BoardList);
QUENZA_JSON_IO(MigrationRecord);
QUENZA_JSON_IO(CloudMetadataBaseline);
QUENZA_JSON_IO(CloudBoard);
QUENZA_JSON_IO(BoardIdRow);
QUENZA_JSON_IO(std::vector<Board>);
QUENZA_JSON_IO(std::vector<Element>);
QUENZA_JSON_IO(std::vector<CloudBoard>);
QUENZA_JSON_IO(std::vector<BoardIdRow>);

}  // namespace quenza::model
