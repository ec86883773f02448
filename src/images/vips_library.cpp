// The libvips functions of src/images/, looked up on first use.
#define QUENZA_VIPS_LOOKUP
#include "images/vips_library.h"

#include <dlfcn.h>

#include "core/shared_library.h"

namespace quenza::images::detail {

namespace {

VipsFunctions look_up_vips() {
  // Global, as linking would have made it: libvips's own modules (HEIF, PDF,
  // ImageMagick loaders) resolve their libvips symbols against it.
  void* library = open_shared_library(QUENZA_VIPS_SONAME, RTLD_NOW | RTLD_GLOBAL);
  VipsFunctions functions;
#define QUENZA_VIPS_LOOK_UP(name) \
  functions.name =                    \
      reinterpret_cast<decltype(functions.name)>(shared_library_function(library, QUENZA_VIPS_SONAME, #name));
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
