/*
 * Makes random ids and formats UTC time stamps. Calls to new_uuid_v4 share one generator behind a
 * mutex, while rfc3339_utc works only on its argument.
 */
#include "storage/ids_and_time.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <random>

namespace quenza::storage {

std::string new_uuid_v4() {
  // Seeded once from the system's entropy source; the ids only have to be
  // unique, not secret.
  static std::mutex m;
  static std::mt19937_64 gen([] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    return std::mt19937_64(seq);
  }());
  std::uint64_t hi, lo;
  {
    // The generator's state is not thread-safe, so both draws are made under the lock; the
    // formatting needs no lock.
    std::lock_guard lock(m);
    hi = gen();
    lo = gen();
  }
  // Fixes the first digit of the third group at 4 and, on the next line, the first digit of the
  // fourth group at 8, 9, a or b.
  hi = (hi & ~0xF000ull) | 0x4000ull;                    // version 4
  lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;  // RFC 4122 variant
  char buf[37];
  std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                static_cast<unsigned>(lo >> 48),
                static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
  return buf;
}

std::string rfc3339_utc(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(when.time_since_epoch()).count();
  std::int64_t secs = ns / 1'000'000'000;
  std::int64_t frac = ns % 1'000'000'000;
  // Division rounds towards zero, so times before 1970 need a borrow: half a second before the
  // epoch gives 0 and -500000000, which becomes second -1 and fraction 500000000, printed as
  // 23:59:59.500.
  if (frac < 0) {
    frac += 1'000'000'000;
    secs -= 1;
  }
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  // Picks the shortest group of three that loses nothing: 120000000 ns gives ".120", 1500 ns gives
  // ".000001500".
  if (frac != 0) {
    char f[16];
    if (frac % 1'000'000 == 0)
      std::snprintf(f, sizeof f, ".%03lld", static_cast<long long>(frac / 1'000'000));
    else if (frac % 1000 == 0)
      std::snprintf(f, sizeof f, ".%06lld", static_cast<long long>(frac / 1000));
    else
      std::snprintf(f, sizeof f, ".%09lld", static_cast<long long>(frac));
    out += f;
  }
  out += "+00:00";
  return out;
}

}  // namespace quenza::storage
