// The text is read 64 bytes at a time: masks of its quotes, backslashes and
// brackets and commas, then the bytes inside strings masked off with one
// prefix-xor of the quotes that are not escaped, so that only the brackets
// and commas outside strings are looked at one by one.
#include "json/structure_scan.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quenza::json {
namespace {

struct Masks {
  uint64_t quote = 0;
  uint64_t backslash = 0;
  uint64_t bracket = 0;  // [ ] { }
  uint64_t comma = 0;
};

#if defined(__SSE2__)
Masks classify(const char* p) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i lower = _mm_set1_epi8(0x20);
  const __m128i open = _mm_set1_epi8('{');
  const __m128i close = _mm_set1_epi8('}');
  Masks m;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    // '[' and ']' differ from '{' and '}' only in the 0x20 bit.
    const __m128i folded = _mm_or_si128(v, lower);
    const __m128i b = _mm_or_si128(_mm_cmpeq_epi8(folded, open), _mm_cmpeq_epi8(folded, close));
    const int shift = 16 * k;
    auto bits = [](__m128i x) { return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(x))); };
    m.quote |= bits(_mm_cmpeq_epi8(v, quote)) << shift;
    m.backslash |= bits(_mm_cmpeq_epi8(v, backslash)) << shift;
    m.bracket |= bits(b) << shift;
    m.comma |= bits(_mm_cmpeq_epi8(v, comma)) << shift;
  }
  return m;
}
#else
Masks classify(const char* p) {
  Masks m;
  for (int i = 0; i < 64; ++i) {
    const char c = p[i];
    const uint64_t bit = uint64_t{1} << i;
    if (c == '"') m.quote |= bit;
    else if (c == '\\') m.backslash |= bit;
    else if (c == '[' || c == ']' || c == '{' || c == '}') m.bracket |= bit;
    else if (c == ',') m.comma |= bit;
  }
  return m;
}
#endif

// Each bit becomes the xor of itself and all bits below it: from an opening
// quote up to (not including) its closing quote, the bits are set.
uint64_t prefix_xor(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

struct Frame {
  bool array;
  std::size_t open;
  std::size_t bucket;  // of the last cut taken
};

}  // namespace

std::optional<SplittableArray> find_splittable_array(std::string_view text, std::size_t max_depth) {
  const std::size_t n = text.size();
  // Cuts about 1/256 of the text apart.
  const int shift = std::bit_width(n / 256);
  std::vector<Frame> stack;
  stack.reserve(32);
  // The cuts of the array open at each depth, kept between arrays for their
  // memory.
  std::vector<std::vector<std::size_t>> cuts;
  std::optional<SplittableArray> best;

  uint64_t in_string = 0;  // all ones when a block starts inside a string
  bool escape_next = false;  // the block's first byte is escaped
  bool in_array = false;     // the innermost open bracket is an array's
  char pad[64];
  for (std::size_t base = 0; base < n; base += 64) {
    const char* p = text.data() + base;
    if (n - base < 64) {
      std::memset(pad, ' ', sizeof pad);
      std::memcpy(pad, p, n - base);
      p = pad;
    }
    const Masks m = classify(p);

    // A backslash that is not itself escaped escapes the byte after it.
    uint64_t escaped = 0;
    uint64_t backslashes = m.backslash;
    if (escape_next) {
      escaped = 1;
      backslashes &= ~uint64_t{1};
    }
    escape_next = false;
    while (backslashes) {
      const int i = std::countr_zero(backslashes);
      backslashes &= backslashes - 1;
      if (i == 63) {
        escape_next = true;
      } else {
        escaped |= uint64_t{1} << (i + 1);
        backslashes &= ~(uint64_t{1} << (i + 1));
      }
    }
    const uint64_t strings = prefix_xor(m.quote & ~escaped) ^ in_string;
    in_string = uint64_t{0} - (strings >> 63);

    // Only the commas of arrays matter, and those before a bracket belong
    // to the array or object open until it: the brackets are taken one by
    // one, the commas between them at once.
    uint64_t commas = m.comma & ~strings;
    for (uint64_t brackets = m.bracket & ~strings;; brackets &= brackets - 1) {
      const uint64_t before = brackets ? (brackets & (uint64_t{0} - brackets)) - 1 : ~uint64_t{0};
      if (uint64_t here = commas & before; here && in_array) {
        Frame& f = stack.back();
        for (; here; here &= here - 1) {
          const std::size_t at = base + static_cast<std::size_t>(std::countr_zero(here));
          if ((at >> shift) != f.bucket) {
            f.bucket = at >> shift;
            cuts[stack.size() - 1].push_back(at);
          }
        }
      }
      commas &= ~before;
      if (!brackets) break;

      const std::size_t at = base + static_cast<std::size_t>(std::countr_zero(brackets));
      const char c = text[at];
      if (c == '[' || c == '{') {
        if (stack.size() >= max_depth) return std::nullopt;
        in_array = c == '[';
        stack.push_back({in_array, at, at >> shift});
        if (in_array) {
          if (cuts.size() < stack.size()) cuts.resize(stack.size());
          cuts[stack.size() - 1].clear();
        }
        continue;
      }
      if (stack.empty() || stack.back().array != (c == ']')) return std::nullopt;
      const Frame f = stack.back();
      stack.pop_back();
      in_array = !stack.empty() && stack.back().array;
      if (f.array) {
        std::vector<std::size_t>& own = cuts[stack.size()];
        if (!own.empty() && (!best || at - f.open > best->close - best->open)) {
          if (!best) best.emplace();
          best->open = f.open;
          best->close = at;
          best->depth = stack.size();
          best->cuts.swap(own);
        }
      }
    }
  }
  if (!stack.empty() || in_string || escape_next) return std::nullopt;
  return best;
}

}  // namespace quenza::json
