// The libcurl functions of the program, looked up on first use.
#define QUENZA_CURL_LOOKUP
#include "curl_library/curl_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace quenza::curl_library {

namespace {

[[noreturn]] void cannot_use_curl(const char* what) {
  std::fprintf(stderr, "quenza: cannot use %s: %s\n", QUENZA_CURL_SONAME, what);
  std::abort();
}

CurlFunctions look_up_curl() {
  // Local: nothing else in the program resolves symbols against libcurl.
  void* library = dlopen(QUENZA_CURL_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) cannot_use_curl(dlerror());
  CurlFunctions functions;
#define QUENZA_CURL_LOOK_UP(name)                                                     \
  functions.name = reinterpret_cast<decltype(functions.name)>(dlsym(library, #name)); \
  if (functions.name == nullptr) cannot_use_curl("no " #name);
  QUENZA_CURL_FUNCTIONS(QUENZA_CURL_LOOK_UP)
#undef QUENZA_CURL_LOOK_UP
  return functions;
}

}  // namespace

const CurlFunctions& curl_functions() {
  static const CurlFunctions functions = look_up_curl();
  return functions;
}

}  // namespace quenza::curl_library
