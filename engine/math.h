/*
 * Small float value types for positions, colours, rectangles and 2D transforms. Trs builds a
 * transform that scales, then rotates, then translates; operator* chains two of them, Apply and
 * ApplyVector carry points and directions through, and Inverse leads back. Comparisons are exact,
 * with no tolerance.
 */
#pragma once

#include <cmath>

namespace nf {

struct Vec2 {
  float x = 0, y = 0;
  constexpr Vec2() = default;
  constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
  constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
  constexpr bool operator==(const Vec2&) const = default;
};

struct Vec3 {
  float x = 0, y = 0, z = 0;
  constexpr Vec3() = default;
  constexpr Vec3(float x_, float y_, float z_ = 0) : x(x_), y(y_), z(z_) {}
  constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr bool operator==(const Vec3&) const = default;
  static constexpr Vec3 One() { return {1, 1, 1}; }
};

inline float Distance(Vec3 a, Vec3 b) {
  Vec3 d = a - b;
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// t is not clamped: Lerp(10, 20, 1.5) gives 25.
inline float Lerp(float a, float b, float t) { return a + (b - a) * t; }
inline Vec3 Lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  constexpr bool operator==(const Color&) const = default;
  static constexpr Color White() { return {1, 1, 1, 1}; }
};

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  // All four edges count as inside, so rectangles side by side both contain a point on their
  // shared edge.
  constexpr bool Contains(Vec2 p) const { return p.x >= x && p.x <= x + w && p.y >= y && p.y <= y + h; }
};

// A 2D affine transform (rotation about the screen axis, scale, translation);
// z travels alongside as a plain offset because the game is flat.
struct Affine2 {
  float a = 1, b = 0, c = 0, d = 1;  // columns: (a, b) is the image of x, (c, d) of y
  float tx = 0, ty = 0;

  static Affine2 Trs(Vec2 t, float degrees, Vec2 s) {
    float cs, sn;
    // Quarter turns are exact (and nearly every node has none).
    if (degrees == 0) {
      cs = 1, sn = 0;
    } else if (degrees == 90 || degrees == -270) {
      cs = 0, sn = 1;
    } else if (degrees == 180 || degrees == -180) {
      cs = -1, sn = 0;
    } else if (degrees == 270 || degrees == -90) {
      cs = 0, sn = -1;
    } else {
      // Other angles are not reduced, so 360 comes here too and may be off by rounding.
      float r = degrees * 3.14159265358979f / 180.0f;
      cs = std::cos(r), sn = std::sin(r);
    }
    // Trs({10, 0}, 90, {2, 1}) takes (1, 0) to (2, 0), then (0, 2), then (10, 2).
    return {cs * s.x, sn * s.x, -sn * s.y, cs * s.y, t.x, t.y};
  }
  // The right-hand transform applies first, so a parent goes on the left of its child.
  Affine2 operator*(const Affine2& o) const {
    return {a * o.a + c * o.b, b * o.a + d * o.b, a * o.c + c * o.d, b * o.c + d * o.d,
            a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
  }
  constexpr bool operator==(const Affine2&) const = default;
  Vec2 Apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  Vec2 ApplyVector(Vec2 v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }
  Affine2 Inverse() const {
    float det = a * d - b * c;
    // A scale of 0 on either axis cannot be undone; the result is then the identity, not an
    // inverse.
    if (det == 0) return {};
    float ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
  }
};

}  // namespace nf
