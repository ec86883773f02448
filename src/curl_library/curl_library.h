// libcurl, opened the first time a request is made.
//
// The program does not link libcurl. Linked, it and the libraries it brings
// (GnuTLS and its arithmetic, LDAP, SASL, SSH, RTMP) are loaded and relocated
// before main() on every start, and GnuTLS initialises itself there too, for
// a first frame that asks the network for nothing: the first request (a
// signed-in start's token refresh, a sync, an update check) comes after it.
// Instead the functions of libcurl this program calls are looked up once, on
// first use, and every call goes through them: the names below stand for the
// looked-up functions in any file that includes this header in place of
// <curl/curl.h>.
//
// The type checks that <curl/curl.h> wraps around curl_easy_setopt and
// curl_easy_getinfo under GCC call the linked functions, so they give way to
// the looked-up ones here.
#pragma once

#include <curl/curl.h>

namespace quenza::curl_library {

// Every libcurl function the program calls. One that is missing here leaves
// the program with an undefined reference when it links, so none is forgotten.
#define QUENZA_CURL_FUNCTIONS(X) \
  X(curl_easy_cleanup) \
  X(curl_easy_getinfo) \
  X(curl_easy_init) \
  X(curl_easy_perform) \
  X(curl_easy_setopt) \
  X(curl_easy_strerror) \
  X(curl_free) \
  X(curl_global_init) \
  X(curl_share_cleanup) \
  X(curl_share_init) \
  X(curl_share_setopt) \
  X(curl_share_strerror) \
  X(curl_slist_append) \
  X(curl_slist_free_all) \
  X(curl_url) \
  X(curl_url_cleanup) \
  X(curl_url_get) \
  X(curl_url_set)

struct CurlFunctions {
#define QUENZA_CURL_POINTER(name) decltype(&::name) name = nullptr;
  QUENZA_CURL_FUNCTIONS(QUENZA_CURL_POINTER)
#undef QUENZA_CURL_POINTER
};

// Opens libcurl on the first call (once per process, from any thread) and
// returns its functions. A libcurl that cannot be opened, or that lacks one of
// them, ends the program with a message naming it, as the dynamic loader did
// when the program linked libcurl.
const CurlFunctions& curl_functions();

}  // namespace quenza::curl_library

#ifndef QUENZA_CURL_LOOKUP
#undef curl_easy_setopt
#undef curl_easy_getinfo
#undef curl_share_setopt
#define QUENZA_CURL_REDIRECT(name) (::quenza::curl_library::curl_functions().name)
#define curl_easy_cleanup QUENZA_CURL_REDIRECT(curl_easy_cleanup)
#define curl_easy_getinfo QUENZA_CURL_REDIRECT(curl_easy_getinfo)
#define curl_easy_init QUENZA_CURL_REDIRECT(curl_easy_init)
#define curl_easy_perform QUENZA_CURL_REDIRECT(curl_easy_perform)
#define curl_easy_setopt QUENZA_CURL_REDIRECT(curl_easy_setopt)
#define curl_easy_strerror QUENZA_CURL_REDIRECT(curl_easy_strerror)
#define curl_free QUENZA_CURL_REDIRECT(curl_free)
#define curl_global_init QUENZA_CURL_REDIRECT(curl_global_init)
#define curl_share_cleanup QUENZA_CURL_REDIRECT(curl_share_cleanup)
#define curl_share_init QUENZA_CURL_REDIRECT(curl_share_init)
#define curl_share_setopt QUENZA_CURL_REDIRECT(curl_share_setopt)
#define curl_share_strerror QUENZA_CURL_REDIRECT(curl_share_strerror)
#define curl_slist_append QUENZA_CURL_REDIRECT(curl_slist_append)
#define curl_slist_free_all QUENZA_CURL_REDIRECT(curl_slist_free_all)
#define curl_url QUENZA_CURL_REDIRECT(curl_url)
#define curl_url_cleanup QUENZA_CURL_REDIRECT(curl_url_cleanup)
#define curl_url_get QUENZA_CURL_REDIRECT(curl_url_get)
#define curl_url_set QUENZA_CURL_REDIRECT(curl_url_set)
#endif
