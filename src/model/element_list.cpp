// A board's element list, the one list that grows to thousands of records:
// read, written and compared with a tree in contiguous parts at once. Each
// part is the same item-by-item loop over its own range, so the result is
// the sequential one; only the joining (the first failure in list order,
// the texts one after the other) is done here.
#include <algorithm>
#include <atomic>
#include <iterator>
#include <utility>

#include "core/parallel_parts.h"
#include "model/codec.h"

namespace quenza::model {
namespace {

std::atomic<std::size_t> threshold{ListParts{}.threshold};
std::atomic<std::size_t> configured_parts{ListParts{}.parts};
std::atomic<std::size_t> configured_read_parts{ListParts{}.read_parts};

constexpr std::size_t kDefaultReadParts = 4;

// The items of part p of `parts` over `items`: [first, last).
std::pair<std::size_t, std::size_t> part_range(std::size_t p, std::size_t parts, std::size_t items) {
  return {p * items / parts, (p + 1) * items / parts};
}

}  // namespace

ListParts list_parts() {
  return {threshold.load(std::memory_order_relaxed), configured_parts.load(std::memory_order_relaxed),
          configured_read_parts.load(std::memory_order_relaxed)};
}

void set_list_parts(ListParts parts) {
  threshold.store(parts.threshold, std::memory_order_relaxed);
  configured_parts.store(parts.parts, std::memory_order_relaxed);
  configured_read_parts.store(parts.read_parts, std::memory_order_relaxed);
}

std::size_t list_parts_for(std::size_t items, bool reading) {
  const ListParts config = list_parts();
  if (items < config.threshold || items < 2) return 1;
  std::size_t parts = config.parts ? config.parts : parallel_width();
  if (reading) parts = config.read_parts ? config.read_parts : std::min(parallel_width(), kDefaultReadParts);
  return std::min(parts, items);
}

namespace codec {

bool read(const Node& n, std::vector<Element>& out, ReadContext& ctx) {
  const std::size_t parts = n.kind == Kind::Array ? list_parts_for(n.size, true) : 1;
  // Each element's kind built in its slot at once.
  if (parts < 2) return json::read_list_appending(n, out, ctx, read_back);

  const std::span<const Node> items = n.array();
  out.clear();
  out.resize(items.size());
  // Each part reads into its own slots with its own context; a part stops
  // at its first failure, as the sequential read stops at the list's.
  struct PartResult {
    ReadContext ctx;
    std::size_t failed = SIZE_MAX;
  };
  std::vector<PartResult> results(parts);
  run_parts(parts, [&](std::size_t p) {
    const auto [first, last] = part_range(p, parts, items.size());
    for (std::size_t k = first; k < last; ++k) {
      if (!read(items[k], out[k], results[p].ctx)) {
        results[p].failed = k;
        return;
      }
    }
  });
  // The earliest failing part holds the list's first failure; what later
  // parts read is dropped as the sequential read never reaches it.
  for (PartResult& r : results) {
    if (r.failed == SIZE_MAX) continue;
    out.resize(r.failed + 1);
    ctx = std::move(r.ctx);
    return ctx.at_index(r.failed);
  }
  return true;
}

void join_runs(std::vector<std::vector<Element>>& runs, std::vector<Element>& out) {
  std::size_t count = out.size();
  for (const auto& list : runs) count += list.size();
  out.reserve(count);
  for (auto& list : runs) {
    out.insert(out.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
    list = {};
  }
}

bool read_in_runs(const Node& n, std::vector<Element>& out, ReadContext&, std::size_t runs,
                  const ElementRunWork& on_run, std::vector<std::vector<Element>>* unjoined) {
  if (n.kind != Kind::Array || n.size < threshold.load(std::memory_order_relaxed) || n.size < 2 || runs < 2)
    return false;
  const std::span<const Node> items = n.array();
  runs = std::min(runs, items.size());
  // Each run builds its elements' kinds in slots of its own list, sized
  // once, and hands them on while they are hot; the lists are then moved
  // into one. A run that meets a refusal stops: the usual read, which the
  // caller then takes, gives that refusal in its own words.
  std::vector<std::vector<Element>> lists(runs);
  std::atomic<bool> refused{false};
  run_parts(runs, [&](std::size_t r) {
    const auto [first, last] = part_range(r, runs, items.size());
    std::vector<Element>& list = lists[r];
    list.reserve(last - first);
    ReadContext run_ctx;
    for (std::size_t k = first; k < last; ++k) {
      if (refused.load(std::memory_order_relaxed) || !read_back(items[k], list, run_ctx)) {
        refused.store(true, std::memory_order_relaxed);
        return;
      }
    }
    on_run(r, first, list);
  });
  if (refused.load()) return false;
  out.clear();
  if (unjoined)
    *unjoined = std::move(lists);
  else
    join_runs(lists, out);
  return true;
}

void write_elements(json::Writer& w, const std::vector<Element>& list, std::span<const std::string_view> known,
                    std::vector<TextSpan>* spans) {
  auto known_text = [&](std::size_t k) { return k < known.size() ? known[k] : std::string_view(); };
  if (spans) {
    spans->clear();
    spans->reserve(list.size());
  }
  // Pretty text indents each element by its depth: it stays on one road.
  // So does a list whose texts are mostly known (a patch): copying them is
  // all there is to do, and copying them twice, through the parts' own
  // fresh buffers, cost a patch more than it saved.
  std::size_t to_write = list.size();
  for (std::size_t k = 0; k < known.size() && k < list.size(); ++k) to_write -= !known[k].empty();
  const std::size_t parts = w.pretty() ? 1 : list_parts_for(to_write) > 1 ? list_parts_for(list.size()) : 1;
  // Elements [first, last) into `out`, each after its separator; where each
  // lies in `out` goes to `where`.
  auto write_range = [&](json::Writer& out, std::size_t first, std::size_t last, std::vector<TextSpan>* where) {
    for (std::size_t k = first; k < last; ++k) {
      const std::size_t start = out.value_start();
      if (const std::string_view text = known_text(k); !text.empty())
        out.raw_value(text);
      else
        write(out, list[k]);
      if (where)
        where->push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(out.size() - start)});
    }
  };
  w.begin_array();
  if (parts < 2) {
    write_range(w, 0, list.size(), spans);
    w.end_array();
    return;
  }

  // Each part writes its elements as the inside of an array of its own (a
  // compact element's text does not depend on where it stands), and the
  // insides are then joined with the list's commas.
  struct PartText {
    std::string text;  // "[e1,e2,...]"
    std::vector<TextSpan> spans;  // within text
  };
  std::vector<PartText> texts(parts);
  run_parts(parts, [&](std::size_t p) {
    const auto [first, last] = part_range(p, parts, list.size());
    std::size_t hint = 16;
    for (std::size_t k = first; k < last; ++k) hint += known_text(k).empty() ? 600 : known_text(k).size() + 1;
    json::Writer pw(false, hint);
    PartText& out = texts[p];
    if (spans) out.spans.reserve(last - first);
    pw.begin_array();
    write_range(pw, first, last, spans ? &out.spans : nullptr);
    pw.end_array();
    out.text = pw.take();
  });
  for (PartText& part : texts) {
    if (part.text.size() <= 2) continue;  // no elements
    const std::string_view inside(part.text.data() + 1, part.text.size() - 2);
    const std::size_t base = w.value_start();
    w.raw_value(inside);
    if (spans)
      for (const TextSpan& s : part.spans)
        spans->push_back({static_cast<std::uint32_t>(base + s.offset - 1), s.size});
  }
  w.end_array();
}

void match_elements(json::TreeMatcher& m, const std::vector<Element>& list) {
  m.begin_array();
  const std::size_t parts = list_parts_for(list.size());
  if (parts < 2) {
    // A tree that differs mostly differs early (another key order, another
    // number form): the rest of the elements are not walked for nothing.
    for (std::size_t k = 0; k < list.size() && m.ok(); ++k) write(m, list[k]);
    m.end_array();
    return;
  }
  const std::span<const Node> items = m.skip_items(list.size());
  if (!m.ok()) return;
  std::atomic<bool> differs{false};
  run_parts(parts, [&](std::size_t p) {
    const auto [first, last] = part_range(p, parts, list.size());
    json::TreeMatcher one(items[first]);
    for (std::size_t k = first; k < last && !differs.load(std::memory_order_relaxed); ++k) {
      one.reset(items[k]);
      write(one, list[k]);
      if (!one.matched()) differs.store(true, std::memory_order_relaxed);
    }
  });
  if (differs.load()) {
    m.mismatch();
    return;
  }
  m.end_array();
}

}  // namespace codec

void join_element_runs(std::vector<std::vector<Element>>& runs, std::vector<Element>& out) {
  codec::join_runs(runs, out);
}

}  // namespace quenza::model
