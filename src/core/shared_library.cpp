/*
 * Wraps dlopen and dlsym so that a failure prints the library and the reason to stderr and aborts;
 * callers therefore need no null check on what they get back.
 */
#include "core/shared_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quenza {
namespace {

[[noreturn]] void cannot_use(const char* soname, const std::string& what) {
  std::fprintf(stderr, "quenza: cannot use %s: %s\n", soname, what.c_str());
  std::abort();
}

}  // namespace

void* open_shared_library(const char* soname, int mode) {
  void* library = dlopen(soname, mode);
  // dlerror describes the latest failure, so it is read right away.
  if (library == nullptr) cannot_use(soname, dlerror());
  return library;
}

void* shared_library_function(void* library, const char* soname, const char* name) {
  void* function = dlsym(library, name);
  if (function == nullptr) cannot_use(soname, std::string("no ") + name);
  return function;
}

}  // namespace quenza
