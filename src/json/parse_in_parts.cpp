#include "json/parse_in_parts.h"

#include <atomic>
#include <cstring>
#include <limits>

#include "core/parallel_parts.h"
#include "json/structure_scan.h"
#include "json/writer.h"

namespace quenza::json::detail {
namespace {

std::atomic<std::size_t> g_from_bytes{PartsSetting{}.from_bytes};
std::atomic<std::size_t> g_runs{PartsSetting{}.runs};

// One run of items, parsed on whichever thread takes it.
struct Run {
  std::size_t begin = 0;
  std::size_t end = 0;
  Document doc;
  std::vector<Node> items;
  bool parsed = false;
  bool in_form = false;
};

}  // namespace

PartsSetting parts_setting() {
  return {g_from_bytes.load(std::memory_order_relaxed), g_runs.load(std::memory_order_relaxed)};
}

void set_parts_setting(PartsSetting setting) {
  g_from_bytes.store(setting.from_bytes, std::memory_order_relaxed);
  g_runs.store(setting.runs, std::memory_order_relaxed);
}

std::optional<Document> parse_in_parts(std::string_view text, std::size_t max_depth, bool last_key_wins,
                                       bool* compact) {
  const PartsSetting setting = parts_setting();
  if (text.size() < setting.from_bytes) return std::nullopt;
  // More runs than threads, so that a thread that starts late (or is busy
  // with another job) leaves its share to the others.
  const std::size_t wanted = setting.runs ? setting.runs : (parallel_width() > 1 ? 2 * parallel_width() : 0);
  if (wanted < 2) return std::nullopt;

  auto found = find_splittable_array(text, max_depth);
  // Only an array that is most of the text pays for the parse around it,
  // which comes after the runs.
  if (!found || 2 * (found->close - found->open) < text.size() || found->depth + 1 > max_depth)
    return std::nullopt;
  const std::size_t open = found->open;
  const std::size_t close = found->close;

  // Runs of about equal length, each ending at one of the scan's cuts.
  std::vector<std::size_t> bounds{open};
  const std::vector<std::size_t>& cuts = found->cuts;
  std::size_t c = 0;
  for (std::size_t k = 1; k < wanted && c < cuts.size(); ++k) {
    const std::size_t target = open + (close - open) * k / wanted;
    while (c < cuts.size() && cuts[c] < target) ++c;
    if (c < cuts.size()) bounds.push_back(cuts[c++]);
  }
  bounds.push_back(close);
  const std::size_t run_count = bounds.size() - 1;
  if (run_count < 2) return std::nullopt;

  std::vector<Run> runs(run_count);
  for (std::size_t k = 0; k < run_count; ++k) {
    runs[k].begin = bounds[k] + 1;
    runs[k].end = bounds[k + 1];
  }
  // The items sit one level below the array, which is depth + 1 deep.
  const std::size_t item_depth = max_depth - found->depth - 1;
  run_parts(run_count, [&](std::size_t k) {
    Run& run = runs[k];
    run.doc = Document(run.end - run.begin);
    std::optional<CompactMatcher> form;
    if (compact) form.emplace(CompactMatcher::items(text.substr(run.begin, run.end - run.begin)));
    run.parsed = parse_items(text, run.begin, run.end, item_depth, last_key_wins, form ? &*form : nullptr,
                             run.doc.arena(), run.items);
    run.in_form = form && form->matched();
  });

  std::size_t count = 0;
  bool in_form = compact != nullptr;
  for (const Run& run : runs) {
    if (!run.parsed) return std::nullopt;
    count += run.items.size();
    in_form = in_form && run.in_form;
  }
  if (count > std::numeric_limits<uint32_t>::max()) return std::nullopt;

  // The rest of the text is small beside the array; its tree and the
  // array's stitched item list share one block.
  Document doc((text.size() - (close - open)) + count * sizeof(Node) / 2);
  auto* items = static_cast<Node*>(doc.arena()->allocate(sizeof(Node) * (count ? count : 1), alignof(Node)));
  std::size_t at = 0;
  for (const Run& run : runs) {
    if (!run.items.empty()) std::memcpy(static_cast<void*>(items + at), run.items.data(), sizeof(Node) * run.items.size());
    at += run.items.size();
  }
  std::optional<CompactMatcher> form;
  if (compact) form.emplace(text);
  if (!parse_around(text, open, close, found->depth, std::span<const Node>(items, count), in_form, max_depth,
                    last_key_wins, form ? &*form : nullptr, doc))
    return std::nullopt;
  for (Run& run : runs) doc.adopt(std::move(run.doc));
  if (compact) *compact = in_form && form->matched();
  return doc;
}

}  // namespace quenza::json::detail
