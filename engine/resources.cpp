/*
 * Finds files below the resource root, reads them into typed assets and shares them through one
 * program-wide cache. Each Load specialization takes the same path: ask the cache, Locate the file
 * by trying the kind's extensions, build the asset, and Store it as the last step. A failed load
 * therefore returns nullptr without leaving an entry, and the next call tries the disk again.
 */
#include "engine/resources.h"

#include <fstream>
#include <sstream>

#include "engine/log.h"

namespace nf {
namespace fs = std::filesystem;
namespace {

struct Cache {
  fs::path root;  // set by the program (or a test) before anything loads
  // The type is part of the key, so one path can be held both as a TextAsset and as a
  // NodeTemplate. It also makes the static_pointer_cast from void in each Load valid.
  std::map<std::pair<std::type_index, std::string>, std::shared_ptr<void>> entries;
};

Cache& cache() {
  static Cache c;
  return c;
}

bool ReadFile(const fs::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// Width and height from a PNG's IHDR chunk; false when it is no PNG.
bool ReadPngSize(const fs::path& file, int& w, int& h) {
  std::ifstream in(file, std::ios::binary);
  unsigned char header[24];
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
  static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  for (int i = 0; i < 8; ++i)
    if (header[i] != sig[i]) return false;
  // PNG stores its numbers big-endian: bytes 00 00 01 2C give 256 + 44 = 300.
  auto be32 = [&](int o) { return (header[o] << 24) | (header[o + 1] << 16) | (header[o + 2] << 8) | header[o + 3]; };
  w = be32(16);
  h = be32(20);
  // A value with the top bit set comes out negative as an int and is refused together with zero.
  return w > 0 && h > 0;
}

}  // namespace

void Resources::SetRoot(fs::path root) {
  cache().root = std::move(root);
  // Entries are keyed by relative path, so assets from the old root would otherwise answer for the
  // new one. Assets already handed out live on with their holders.
  cache().entries.clear();
}

const fs::path& Resources::Root() { return cache().root; }

void Resources::ClearCache() { cache().entries.clear(); }

fs::path Resources::Locate(std::string_view path, std::initializer_list<const char*> extensions) {
  // Resource paths are relative and stay below the root: an absolute path
  // would replace the root, and a ".." step could climb out of it.
  fs::path relative(std::string{path});
  if (path.empty() || relative.has_root_path()) return {};
  for (const fs::path& step : relative)
    if (step == "..") return {};
  fs::path base = Root() / relative;
  std::error_code ec;
  for (const char* ext : extensions) {
    fs::path candidate = base;
    // Appends to the name where replace_extension would cut it: "level.1" becomes "level.1.png",
    // not "level.png".
    candidate += ext;
    // The error_code form makes a path that cannot be examined count as no match instead of
    // throwing.
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return {};
}

std::shared_ptr<void> Resources::Cached(std::type_index type, std::string_view path) {
  auto it = cache().entries.find({type, std::string(path)});
  return it == cache().entries.end() ? nullptr : it->second;
}

void Resources::Store(std::type_index type, std::string_view path, std::shared_ptr<void> value) {
  cache().entries[{type, std::string(path)}] = std::move(value);
}

template <>
std::shared_ptr<TextAsset> Resources::Load<TextAsset>(std::string_view path) {
  if (auto hit = Cached(typeid(TextAsset), path)) return std::static_pointer_cast<TextAsset>(hit);
  // The first extension that exists wins, so notes.txt hides notes.json. The empty one, tried
  // last, lets a path carry its own extension; "notes" and "notes.txt" are then cached as separate
  // assets.
  fs::path file = Locate(path, {".txt", ".csv", ".json", ".bytes", ""});
  if (file.empty()) return nullptr;
  auto asset = std::make_shared<TextAsset>();
  if (!ReadFile(file, asset->text)) return nullptr;
  Store(typeid(TextAsset), path, asset);
  return asset;
}

template <>
std::shared_ptr<Sprite> Resources::Load<Sprite>(std::string_view path) {
  if (auto hit = Cached(typeid(Sprite), path)) return std::static_pointer_cast<Sprite>(hit);
  fs::path file = Locate(path, {".png", ""});
  if (file.empty()) return nullptr;
  auto sprite = std::make_shared<Sprite>();
  sprite->path = std::string(path);
  sprite->file = file;
  if (!ReadPngSize(file, sprite->width, sprite->height)) return nullptr;
  // An optional side file "name.png.json" gives pixels per unit and nine-slice borders.
  fs::path meta = file;
  meta += ".json";
  std::string text;
  if (ReadFile(meta, text)) {
    // With exceptions off, malformed text parses to a discarded value, which is no object, so the
    // sprite keeps its default scale and borders.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_object()) {
      sprite->pixelsPerUnit = j.value("pixelsPerUnit", sprite->pixelsPerUnit);
      if (j.contains("border") && j["border"].is_array() && j["border"].size() == 4) {
        sprite->borderL = j["border"][0];
        sprite->borderB = j["border"][1];
        sprite->borderR = j["border"][2];
        sprite->borderT = j["border"][3];
      }
    }
  }
  Store(typeid(Sprite), path, sprite);
  return sprite;
}

template <>
std::shared_ptr<AudioClip> Resources::Load<AudioClip>(std::string_view path) {
  if (auto hit = Cached(typeid(AudioClip), path)) return std::static_pointer_cast<AudioClip>(hit);
  // The file is only located here, not opened. There is no empty extension in the list, so the
  // path must leave it out.
  fs::path file = Locate(path, {".wav", ".ogg"});
  if (file.empty()) return nullptr;
  auto clip = std::make_shared<AudioClip>();
  clip->name = fs::path(std::string(path)).filename().string();
  clip->file = file;
  Store(typeid(AudioClip), path, clip);
  return clip;
}

template <>
std::shared_ptr<NodeTemplate> Resources::Load<NodeTemplate>(std::string_view path) {
  if (auto hit = Cached(typeid(NodeTemplate), path)) return std::static_pointer_cast<NodeTemplate>(hit);
  fs::path file = Locate(path, {".json"});
  if (file.empty()) return nullptr;
  std::string text;
  if (!ReadFile(file, text)) return nullptr;
  auto tpl = std::make_shared<NodeTemplate>();
  tpl->path = std::string(path);
  tpl->data = nlohmann::json::parse(text, nullptr, false);
  if (tpl->data.is_discarded()) {
    Log::Error("malformed template " + file.string());
    return nullptr;
  }
  Store(typeid(NodeTemplate), path, tpl);
  return tpl;
}

}  // namespace nf
