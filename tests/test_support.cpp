#include "engine/resources.h"

namespace {

// Tests that load resources without booting the program read the source
// tree's assets; a booted program finds its own through the build tree.
[[maybe_unused]] const bool assetRootSet = [] {
  nf::Resources::SetRoot(NINEFOLD_ASSET_DIR);
  return true;
}();

}  // namespace
