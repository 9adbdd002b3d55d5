/*
 * Logs failed checks as errors; the fatal form logs through the plain one first, then aborts the
 * process.
 */
#include "engine/check.h"

#include <cstdlib>
#include <string>

#include "engine/log.h"

namespace nf::detail {

void CheckFailed(const char* where, std::string_view message) {
  Log::Error(std::string(where) + ": " + std::string(message));
}

void CheckFatal(const char* where, std::string_view message) {
  CheckFailed(where, message);
  std::abort();
}

}  // namespace nf::detail
