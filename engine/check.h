#pragma once

#include <string_view>

namespace nf::detail {
// Logs "<where>: <message>" as an error.
void CheckFailed(const char* where, std::string_view message);
// Logs the same and aborts: a broken contract the program cannot continue past.
[[noreturn]] void CheckFatal(const char* where, std::string_view message);
}  // namespace nf::detail

// Guards an engine entry point against misuse. When `cond` is false, logs
// "<function>: <message>" as an error and returns from the calling function
// (the value-returning form returns `value`). The message names the node or
// component involved, so the log says who misused what. The call has no
// effect then: a misuse never half-applies.
#define NF_CHECK(cond, message)                       \
  do {                                                \
    if (!(cond)) [[unlikely]] {                       \
      ::nf::detail::CheckFailed(__func__, (message)); \
      return;                                         \
    }                                                 \
  } while (0)

#define NF_CHECK_OR(cond, message, value)             \
  do {                                                \
    if (!(cond)) [[unlikely]] {                       \
      ::nf::detail::CheckFailed(__func__, (message)); \
      return (value);                                 \
    }                                                 \
  } while (0)

// Debug and sanitizer builds (no NDEBUG) abort on a broken invariant that
// release builds let through; release keeps the cheap path.
#ifndef NDEBUG
#define NF_DEBUG_CHECKS 1
#define NF_ASSERT(cond, message)                                        \
  do {                                                                  \
    if (!(cond)) [[unlikely]] ::nf::detail::CheckFatal(__func__, (message)); \
  } while (0)
#else
#define NF_DEBUG_CHECKS 0
#define NF_ASSERT(cond, message) \
  do {                           \
  } while (0)
#endif
