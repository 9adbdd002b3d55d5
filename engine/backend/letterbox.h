#pragma once

#include <algorithm>
#include <cmath>

#include "engine/math.h"

namespace nf {

// Where a picture of a fixed size stands in an output of another size: at
// the largest scale that fits, centred, the rest of the output being bars.
// Output pixel = picture pixel × scale + offset. The offset is whole pixels,
// so whole picture pixels at a whole scale land on whole output pixels.
struct Letterbox {
  float scale = 1;
  Vec2 offset{};
  Vec2 size{};  // the picture's extent in output pixels

  static Letterbox Fit(Vec2 picture, Vec2 output) {
    Letterbox l;
    if (picture.x <= 0 || picture.y <= 0 || output.x <= 0 || output.y <= 0) return l;
    l.scale = std::min(output.x / picture.x, output.y / picture.y);
    l.size = {picture.x * l.scale, picture.y * l.scale};
    l.offset = {std::floor((output.x - l.size.x) / 2), std::floor((output.y - l.size.y) / 2)};
    return l;
  }
  Vec2 ToOutput(Vec2 p) const { return {p.x * scale + offset.x, p.y * scale + offset.y}; }
  Vec2 ToPicture(Vec2 p) const { return {(p.x - offset.x) / scale, (p.y - offset.y) / scale}; }
};

}  // namespace nf
