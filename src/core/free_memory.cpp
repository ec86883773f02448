#include "core/free_memory.h"

#include <dlfcn.h>
#include <malloc.h>

#include <cstddef>

namespace quenza {

namespace {
using Mallctl = int (*)(const char*, void*, std::size_t*, void*, std::size_t);

// Looked up rather than linked: only the executable links jemalloc.
Mallctl jemalloc_control() {
  static const Mallctl found = reinterpret_cast<Mallctl>(dlsym(RTLD_DEFAULT, "mallctl"));
  return found;
}
}  // namespace

void give_free_memory_back() {
  if (Mallctl mallctl = jemalloc_control()) {
    // Arena 4096 is jemalloc's name for all of them (MALLCTL_ARENAS_ALL).
    mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
    return;
  }
  malloc_trim(0);
}

}  // namespace quenza
