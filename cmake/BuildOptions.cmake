# Build options for the project's own targets. Included right after the top-level
# add_compile_options(-Wall -Wextra -Wpedantic), which these add to.
#
#   QUORRIN_WARNINGS_AS_ERRORS  every compiler warning stops the build (-Werror)
#   QUORRIN_SANITIZE            AddressSanitizer (with LeakSanitizer) and UndefinedBehaviorSanitizer;
#                               any report ends the program with a failure
#   QUORRIN_HARDENING           Debian's hardening flags (on by default, as dpkg-buildflags gives
#                               them): stack protector, format checks, read-only relocations bound
#                               at start (RELRO and BINDNOW), and fortified libc calls in the
#                               optimized builds
#
# The flags are directory-wide, so they reach every target defined after this file is included:
# the libraries under src/, the programs, the tests and the benchmarks. Imported targets (Qt,
# SQLite) are built elsewhere and are not affected.
#
# With GCC, UndefinedBehaviorSanitizer runs in a runtime of its own (libubsan) beside ASan's; its
# reports then ignore log_path and always go to standard error. The preset "sanitize" builds with
# Clang, whose single runtime writes the reports of all three sanitizers to log_path.

option(QUORRIN_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
option(QUORRIN_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(QUORRIN_HARDENING "Build with Debian's hardening flags" ON)

if(QUORRIN_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()

if(QUORRIN_SANITIZE)
  set(quorrin_sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${quorrin_sanitizer_flags})
  add_link_options(${quorrin_sanitizer_flags})
  unset(quorrin_sanitizer_flags)
endif()

if(QUORRIN_HARDENING)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  # _FORTIFY_SOURCE works only when the code is optimized (glibc warns otherwise, and warnings are
  # errors), and its checked copies of the libc calls hide faults from AddressSanitizer, which
  # checks the same calls itself.
  if(NOT QUORRIN_SANITIZE)
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  endif()
endif()
