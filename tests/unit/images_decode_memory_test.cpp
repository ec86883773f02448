// The memory decoding really takes, read from the kernel's high-water mark of
// this process (VmHWM, reset through /proc/self/clear_refs), against the
// 512 MiB decoding limit. The pictures are small files of huge sizes: an
// 80 KB GIF and a 210 KB WebP of 11000 × 11000 pixels.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "images/decode_budget.h"
#include "images/images.h"

namespace quenza::images {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
// What libvips' worker threads and the like may add on top of the decode's own buffers.
constexpr std::uint64_t kSlack = 64 * kMiB;

Bytes read_data(const std::string& name) {
  std::ifstream in(std::string(QUENZA_TEST_DATA_DIR) + "/images/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::uint64_t status_bytes(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1)) * 1024;
  }
  return 0;
}

// Under AddressSanitizer resident memory says nothing of the decoder's own
// allocations: its allocator keeps freed blocks in quarantine, gives nothing
// back to malloc_trim and adds shadow memory. There the decodes still run,
// for the sanitizer's sake, but their peaks are checked in the normal build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeaksMeasured = false;
#else
constexpr bool kPeaksMeasured = true;
#endif

// Resident memory gained between start() and peak(), at its highest.
class PeakProbe {
 public:
  void start() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    base_ = status_bytes("VmRSS");
  }
  std::uint64_t peak() const {
    auto hwm = status_bytes("VmHWM");
    return hwm > base_ ? hwm - base_ : 0;
  }

 private:
  std::uint64_t base_ = 0;
};

class DecodeMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    gif_ = read_data("grey-11000x11000.gif");
    webp_ = read_data("grey-11000x11000.webp");
    ASSERT_LT(gif_.size(), 100'000u);
    ASSERT_LT(webp_.size(), 250'000u);
    // Starts libvips and its threads before anything is measured.
    ASSERT_TRUE(decode_image_fitted(png_probe(), 16).ok());
  }
  static Bytes png_probe() { return encode_png(DecodedImage::from_pixels(32, 32, PixelLayout::L8, Bytes(32 * 32, 9))).value(); }
  Bytes gif_, webp_;
};

TEST_F(DecodeMemory, HugeWebpIsReducedForStorageWithinTheLimitAtAReducedScale) {
  // libwebp decodes straight to twice the stored size, so the 484 MB frame
  // of the full picture is never made.
  PeakProbe probe;
  probe.start();
  auto fitted = decode_image_fitted(webp_, kMaxStoredSide);
  std::uint64_t peak = probe.peak();
  ASSERT_TRUE(fitted.ok()) << describe_image_load_error(fitted.error());
  EXPECT_EQ(fitted.value().first.width(), 2048u);
  EXPECT_EQ(fitted.value().first.height(), 2048u);
  if (kPeaksMeasured) {
    EXPECT_LE(peak, 256 * kMiB) << peak / kMiB << " MiB";
  }
  probe.start();
  auto thumb = thumbnail_from_encoded(webp_);
  ASSERT_TRUE(thumb.ok()) << thumb.message();
  EXPECT_EQ(thumb->width, 384u);
  if (kPeaksMeasured) {
    EXPECT_LE(probe.peak(), 64 * kMiB);
  }
}

TEST_F(DecodeMemory, DecodesWhosePeakIsOverTheLimitAreRefusedBeforeDecoding) {
  // The pixels alone pass the first check (484 MB for the GIF, 363 MB for
  // the full WebP), but the decoder's own frame on top of them does not fit;
  // a GIF cannot be decoded at a reduced scale, so even its reduction is refused.
  // Each road gives the error text the user would see.
  auto reduced = [](const Bytes& b) {
    auto r = decode_image_fitted(b, kMaxStoredSide);
    return r ? std::string("decoded") : describe_image_load_error(r.error());
  };
  auto thumbnail = [](const Bytes& b) {
    auto r = thumbnail_from_encoded(b);
    return r ? std::string("decoded") : r.message();
  };
  auto full = [](const Bytes& b) {
    auto r = decode_image(b);
    return r ? std::string("decoded") : describe_image_load_error(r.error());
  };
  struct Case {
    const char* what;
    const Bytes* bytes;
    std::function<std::string(const Bytes&)> decode;
  } cases[] = {{"GIF reduced", &gif_, reduced}, {"GIF thumbnail", &gif_, thumbnail},
               {"GIF full size", &gif_, full}, {"WebP full size", &webp_, full}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PeakProbe probe;
    probe.start();
    EXPECT_EQ(c.decode(*c.bytes), "This image is too large to open (11000\u00d711000 pixels). Try a smaller copy.");
    if (kPeaksMeasured) {
      EXPECT_LE(probe.peak(), 32 * kMiB);
    }
  }
}

TEST_F(DecodeMemory, FourDecodesAtOnceShareOneBudget) {
  PeakProbe probe;
  probe.start();
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      if (decode_image_fitted(webp_, kMaxStoredSide).ok()) ++ok;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 4);
  if (kPeaksMeasured) {
    EXPECT_LE(probe.peak(), kDecodeAllocationLimit + kSlack) << probe.peak() / kMiB << " MiB";
  }
  EXPECT_EQ(detail::decode_budget().in_use(), 0u);
}

TEST(DecodeBudget, WaitersNeverTakeTheSumPastTheBudgetAndAllGetTheirTurn) {
  detail::DecodeBudget budget(100);
  std::atomic<std::uint64_t> held{0}, most{0};
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 12; ++i) {
    threads.emplace_back([&, i] {
      auto r = budget.reserve(i % 3 == 0 ? 70 : 30);
      auto now = held += r.bytes();
      auto seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::yield();
      held -= r.bytes();
      ++done;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(done.load(), 12);
  EXPECT_LE(most.load(), 100u);
  EXPECT_EQ(budget.in_use(), 0u);
}

TEST(DecodeBudget, ARequestOverTheWholeBudgetWaitsForAllOfItAndNestedOnesDoNotWait) {
  detail::DecodeBudget budget(100);
  auto whole = budget.reserve(500);
  EXPECT_EQ(whole.bytes(), 100u);
  // The same thread asking again (a decode inside a decode) goes on at once.
  auto inner = budget.reserve(40);
  EXPECT_EQ(budget.in_use(), 140u);
  inner.release();
  whole.release();
  EXPECT_EQ(budget.in_use(), 0u);
}

}  // namespace
}  // namespace quenza::images
