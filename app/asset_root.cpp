/*
 * Settles on one asset folder by testing candidates in a fixed order and returning the first that
 * qualifies. A given option is the sole candidate, with no fall back to the binary's surroundings.
 * Rejected folders are collected on the way, so the exception can list them.
 */
#include "app/asset_root.h"

#include <stdexcept>
#include <system_error>
#include <vector>

namespace nf {
namespace fs = std::filesystem;
namespace {

bool HoldsAssets(const fs::path& dir) {
  std::error_code ec;
  // The error_code overload turns a missing or unreadable path into false, so the search moves on
  // instead of throwing.
  return fs::is_regular_file(dir / "scenes" / "Main.json", ec);
}

}  // namespace

fs::path FindAssetRoot(const std::string& option) {
  std::vector<fs::path> tried;
  if (!option.empty()) {
    fs::path dir = fs::absolute(option);
    if (HoldsAssets(dir)) return dir;
    tried.push_back(dir);
  } else {
    std::error_code ec;
    fs::path binary = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
      fs::path bin = binary.parent_path();
      for (fs::path dir : {bin / "assets", bin.parent_path() / "share" / "ninefold"}) {
        if (HoldsAssets(dir)) return dir;
        tried.push_back(dir);
      }
    }
  }
  std::string message = "no asset folder (one holding scenes/Main.json) found";
  for (size_t i = 0; i < tried.size(); ++i) message += (i == 0 ? ": tried " : ", ") + tried[i].string();
  if (tried.empty()) message += ": the binary's own folder is unknown; give one with --assets DIR";
  else if (option.empty()) message += "; give one with --assets DIR";
  throw std::runtime_error(message);
}

}  // namespace nf
