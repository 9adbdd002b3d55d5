/*
 * Loads a picture with SDL_image and converts it to one fixed pixel layout, so that tests can read
 * colours or count matching pixels in a rectangle. Test the object as a bool first: the other
 * calls read the surface.
 */
#pragma once

#include <SDL.h>
#include <SDL_image.h>

#include <filesystem>

namespace nf::test {

struct Rgb {
  int r, g, b;
};

// Reads pixels of a saved screenshot.
class Picture {
 public:
  explicit Picture(const std::filesystem::path& file) : surface_(IMG_Load(file.c_str())) {
    if (surface_) {
      // RGBA32 orders the bytes R, G, B, A in memory on either endianness, which At relies on.
      SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface_, SDL_PIXELFORMAT_RGBA32, 0);
      SDL_FreeSurface(surface_);
      surface_ = rgba;
    }
  }
  ~Picture() {
    if (surface_) SDL_FreeSurface(surface_);
  }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  explicit operator bool() const { return surface_ != nullptr; }
  int Width() const { return surface_->w; }
  int Height() const { return surface_->h; }
  Rgb At(int x, int y) const {
    // Rows are pitch bytes apart, which can exceed 4 * w; x and y must lie inside the picture.
    const auto* p = static_cast<const Uint8*>(surface_->pixels) + y * surface_->pitch + x * 4;
    return {p[0], p[1], p[2]};
  }
  // Pixels in the rect for which `pick` holds.
  template <class Pick>
  int Count(int x0, int y0, int w, int h, Pick pick) const {
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x)
        if (pick(At(x, y))) ++n;
    return n;
  }
  // Pixels in the rect brighter than `level` on every channel.
  int CountBright(int x0, int y0, int w, int h, int level) const {
    return Count(x0, y0, w, h, [level](Rgb c) { return c.r > level && c.g > level && c.b > level; });
  }

 private:
  SDL_Surface* surface_;
};

}  // namespace nf::test
