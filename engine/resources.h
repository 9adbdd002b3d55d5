#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <typeindex>

#include "engine/math.h"

namespace nf {

// A text file under the resource root.
struct TextAsset {
  std::string text;
};

// A PNG under the resource root. Pixel size is read from the file header;
// backends create their texture from `file` on first draw.
struct Sprite {
  std::string path;
  std::filesystem::path file;
  int width = 0, height = 0;
  float pixelsPerUnit = 100;
  // Nine-slice borders in pixels (left, bottom, right, top); zero: plain.
  float borderL = 0, borderB = 0, borderR = 0, borderT = 0;
};

// A sound file under the resource root (WAV or OGG). The audio backend
// decodes it on first play.
struct AudioClip {
  std::string name;
  std::filesystem::path file;
};

// A node template (or scene) file: JSON, instantiated by SceneLoader.
struct NodeTemplate {
  std::string path;
  nlohmann::json data;
};

// Loads resources by path without extension, relative to the resource root
// ("assets/"); shared and cached. Load gives nullptr when the file is missing
// or cannot be read as that kind, and for a path that is absolute or has a
// ".." step (nothing outside the root is ever read).
class Resources {
 public:
  template <class T>
  static std::shared_ptr<T> Load(std::string_view path);

  static void SetRoot(std::filesystem::path root);
  static const std::filesystem::path& Root();
  static void ClearCache();
  // Finds the file for `path` trying the kind's extensions; empty if none.
  static std::filesystem::path Locate(std::string_view path, std::initializer_list<const char*> extensions);

 private:
  static std::shared_ptr<void> Cached(std::type_index type, std::string_view path);
  static void Store(std::type_index type, std::string_view path, std::shared_ptr<void> value);
};

template <>
std::shared_ptr<TextAsset> Resources::Load<TextAsset>(std::string_view path);
template <>
std::shared_ptr<Sprite> Resources::Load<Sprite>(std::string_view path);
template <>
std::shared_ptr<AudioClip> Resources::Load<AudioClip>(std::string_view path);
template <>
std::shared_ptr<NodeTemplate> Resources::Load<NodeTemplate>(std::string_view path);

}  // namespace nf
