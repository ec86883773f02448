// Private to src/images/: libvips, opened the first time a picture is worked on.
//
// The program does not link libvips. Linked, it and the forty-odd libraries it
// brings (codecs, ImageMagick, poppler) are loaded and relocated before main()
// on every start, about 45 ms here, for a window whose first frame shows no
// picture. Instead the functions of libvips this folder calls are looked up
// once, on first use, and every call in src/images/ goes through them: the
// names below stand for the looked-up functions in any file that includes
// this header (through vips_support.h).
#pragma once

#include <vips/vips.h>

namespace quenza::images::detail {

// Every libvips function src/images/ calls. One that is missing here leaves
// the program with an undefined reference when it links, so none is forgotten.
#define QUENZA_VIPS_FUNCTIONS(X) \
  X(vips_addalpha) \
  X(vips_autorot) \
  X(vips_bandjoin) \
  X(vips_black) \
  X(vips_cache_set_max) \
  X(vips_cache_set_max_files) \
  X(vips_cache_set_max_mem) \
  X(vips_cast_float) \
  X(vips_cast_uchar) \
  X(vips_cast_ushort) \
  X(vips_colourspace) \
  X(vips_concurrency_set) \
  X(vips_copy) \
  X(vips_embed) \
  X(vips_error_buffer) \
  X(vips_error_clear) \
  X(vips_extract_band) \
  X(vips_gifload_buffer) \
  X(vips_image_copy_memory) \
  X(vips_image_get_bands) \
  X(vips_image_get_format) \
  X(vips_image_get_height) \
  X(vips_image_get_int) \
  X(vips_image_get_typeof) \
  X(vips_image_get_width) \
  X(vips_image_guess_interpretation) \
  X(vips_image_new_from_memory) \
  X(vips_image_write_to_memory) \
  X(vips_init) \
  X(vips_jpegload_buffer) \
  X(vips_linear1) \
  X(vips_magickload_buffer) \
  X(vips_pngload_buffer) \
  X(vips_pngsave_buffer) \
  X(vips_resize) \
  X(vips_webpload_buffer) \
  X(vips_webpsave_buffer)

struct VipsFunctions {
#define QUENZA_VIPS_POINTER(name) decltype(&::name) name = nullptr;
  QUENZA_VIPS_FUNCTIONS(QUENZA_VIPS_POINTER)
#undef QUENZA_VIPS_POINTER
};

// Opens libvips on the first call (once per process, from any thread) and
// returns its functions. A libvips that cannot be opened, or that lacks one of
// them, ends the program with a message naming it, as the dynamic loader did
// when the program linked libvips.
const VipsFunctions& vips_functions();

}  // namespace quenza::images::detail

#ifndef QUENZA_VIPS_LOOKUP
#define QUENZA_VIPS_REDIRECT(name) (::quenza::images::detail::vips_functions().name)
#define vips_addalpha QUENZA_VIPS_REDIRECT(vips_addalpha)
#define vips_autorot QUENZA_VIPS_REDIRECT(vips_autorot)
#define vips_bandjoin QUENZA_VIPS_REDIRECT(vips_bandjoin)
#define vips_black QUENZA_VIPS_REDIRECT(vips_black)
#define vips_cache_set_max QUENZA_VIPS_REDIRECT(vips_cache_set_max)
#define vips_cache_set_max_files QUENZA_VIPS_REDIRECT(vips_cache_set_max_files)
#define vips_cache_set_max_mem QUENZA_VIPS_REDIRECT(vips_cache_set_max_mem)
#define vips_cast_float QUENZA_VIPS_REDIRECT(vips_cast_float)
#define vips_cast_uchar QUENZA_VIPS_REDIRECT(vips_cast_uchar)
#define vips_cast_ushort QUENZA_VIPS_REDIRECT(vips_cast_ushort)
#define vips_colourspace QUENZA_VIPS_REDIRECT(vips_colourspace)
#define vips_concurrency_set QUENZA_VIPS_REDIRECT(vips_concurrency_set)
#define vips_copy QUENZA_VIPS_REDIRECT(vips_copy)
#define vips_embed QUENZA_VIPS_REDIRECT(vips_embed)
#define vips_error_buffer QUENZA_VIPS_REDIRECT(vips_error_buffer)
#define vips_error_clear QUENZA_VIPS_REDIRECT(vips_error_clear)
#define vips_extract_band QUENZA_VIPS_REDIRECT(vips_extract_band)
#define vips_gifload_buffer QUENZA_VIPS_REDIRECT(vips_gifload_buffer)
#define vips_image_copy_memory QUENZA_VIPS_REDIRECT(vips_image_copy_memory)
#define vips_image_get_bands QUENZA_VIPS_REDIRECT(vips_image_get_bands)
#define vips_image_get_format QUENZA_VIPS_REDIRECT(vips_image_get_format)
#define vips_image_get_height QUENZA_VIPS_REDIRECT(vips_image_get_height)
#define vips_image_get_int QUENZA_VIPS_REDIRECT(vips_image_get_int)
#define vips_image_get_typeof QUENZA_VIPS_REDIRECT(vips_image_get_typeof)
#define vips_image_get_width QUENZA_VIPS_REDIRECT(vips_image_get_width)
#define vips_image_guess_interpretation QUENZA_VIPS_REDIRECT(vips_image_guess_interpretation)
#define vips_image_new_from_memory QUENZA_VIPS_REDIRECT(vips_image_new_from_memory)
#define vips_image_write_to_memory QUENZA_VIPS_REDIRECT(vips_image_write_to_memory)
#define vips_init QUENZA_VIPS_REDIRECT(vips_init)
#define vips_jpegload_buffer QUENZA_VIPS_REDIRECT(vips_jpegload_buffer)
#define vips_linear1 QUENZA_VIPS_REDIRECT(vips_linear1)
#define vips_magickload_buffer QUENZA_VIPS_REDIRECT(vips_magickload_buffer)
#define vips_pngload_buffer QUENZA_VIPS_REDIRECT(vips_pngload_buffer)
#define vips_pngsave_buffer QUENZA_VIPS_REDIRECT(vips_pngsave_buffer)
#define vips_resize QUENZA_VIPS_REDIRECT(vips_resize)
#define vips_webpload_buffer QUENZA_VIPS_REDIRECT(vips_webpload_buffer)
#define vips_webpsave_buffer QUENZA_VIPS_REDIRECT(vips_webpsave_buffer)
#endif
