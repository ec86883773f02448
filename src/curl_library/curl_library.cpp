// The libcurl functions of the program, looked up on first use.
#define QUENZA_CURL_LOOKUP
#include "curl_library/curl_library.h"

#include <dlfcn.h>

#include "core/shared_library.h"

namespace quenza::curl_library {

namespace {

CurlFunctions look_up_curl() {
  // Local: nothing else in the program resolves symbols against libcurl.
  void* library = open_shared_library(QUENZA_CURL_SONAME, RTLD_NOW | RTLD_LOCAL);
  CurlFunctions functions;
#define QUENZA_CURL_LOOK_UP(name) \
  functions.name =                    \
      reinterpret_cast<decltype(functions.name)>(shared_library_function(library, QUENZA_CURL_SONAME, #name));
  QUENZA_CURL_FUNCTIONS(QUENZA_CURL_LOOK_UP)
#undef QUENZA_CURL_LOOK_UP
  // libcurl wants its global set-up once, before any other call and never two
  // at a time; here it runs inside the one look-up every call waits for, so
  // the cloud client and the updater cannot race to it on their first requests.
  functions.curl_global_init(CURL_GLOBAL_DEFAULT);
  return functions;
}

}  // namespace

const CurlFunctions& curl_functions() {
  static const CurlFunctions functions = look_up_curl();
  return functions;
}

}  // namespace quenza::curl_library
