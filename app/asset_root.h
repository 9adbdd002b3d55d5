#pragma once

#include <filesystem>
#include <string>

namespace nf {

// The folder the game's assets are loaded from: `option` when it is given
// (the --assets option), else "assets" in the binary's own folder (a build
// tree), else "../share/ninefold" from it (an installed tree). A folder counts
// only when it holds the main scene. Throws std::runtime_error naming every
// folder it tried when none does.
std::filesystem::path FindAssetRoot(const std::string& option);

}  // namespace nf
