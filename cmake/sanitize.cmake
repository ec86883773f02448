# QUENZA_SANITIZE builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer. Every report stops the program
# (-fno-sanitize-recover=all), so a test that trips one fails rather than
# printing a warning nobody reads. Frame pointers are kept for readable stacks.
option(QUENZA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(QUENZA_SANITIZE)
  set(QUENZA_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${QUENZA_SANITIZE_FLAGS})
  add_link_options(${QUENZA_SANITIZE_FLAGS})
  # This build is for the sanitizers' reports; the normal build is the one
  # that must build without a warning. With the instrumentation in the way,
  # GCC's flow analysis reports std::optional and std::variant members as
  # maybe uninitialised where the normal build sees none, and Boost.Asio's
  # coroutine frames as freed by a mismatched delete in every folder, not
  # only where the normal build silences it. So neither is reported here,
  # and no warning is an error: the normal build has already failed on any
  # that matters.
  add_compile_options(-Wno-mismatched-new-delete -Wno-maybe-uninitialized -Wno-error)
endif()
