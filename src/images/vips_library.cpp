// The libvips functions of src/images/, looked up on first use.
#define QUENZA_VIPS_LOOKUP
#include "images/vips_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace quenza::images::detail {

namespace {

[[noreturn]] void cannot_use_vips(const char* what) {
  std::fprintf(stderr, "quenza: cannot use %s: %s\n", QUENZA_VIPS_SONAME, what);
  std::abort();
}

VipsFunctions look_up_vips() {
  // Global, as linking would have made it: libvips's own modules (HEIF, PDF,
  // ImageMagick loaders) resolve their libvips symbols against it.
  void* library = dlopen(QUENZA_VIPS_SONAME, RTLD_NOW | RTLD_GLOBAL);
  if (library == nullptr) cannot_use_vips(dlerror());
  VipsFunctions functions;
#define QUENZA_VIPS_LOOK_UP(name)                                                 \
  functions.name = reinterpret_cast<decltype(functions.name)>(dlsym(library, #name)); \
  if (functions.name == nullptr) cannot_use_vips("no " #name);
  QUENZA_VIPS_FUNCTIONS(QUENZA_VIPS_LOOK_UP)
#undef QUENZA_VIPS_LOOK_UP
  return functions;
}

}  // namespace

const VipsFunctions& vips_functions() {
  static const VipsFunctions functions = look_up_vips();
  return functions;
}

}  // namespace quenza::images::detail
