// A shared library the program does not link, opened on first use.
//
// A library that cannot be opened, or that lacks a function, ends the
// program with a message naming it, as the dynamic loader does at start for
// a library the program links.
#pragma once

namespace quenza {

// dlopen of `soname` with `mode` (RTLD_NOW | RTLD_LOCAL, say).
void* open_shared_library(const char* soname, int mode);

// The function `name` of `library`, which was opened from `soname`.
void* shared_library_function(void* library, const char* soname, const char* name);

}  // namespace quenza
