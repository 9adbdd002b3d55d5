#pragma once

#include <cstdint>
#include <random>

namespace nf {

// The shared random source of the game (seedable for reproducible games).
class Random {
 public:
  static void Seed(uint64_t seed) { engine().seed(seed); }
  // Uniform integer with min <= n < max; min when max <= min.
  static int Range(int min, int max) {
    if (max <= min) return min;
    return std::uniform_int_distribution<int>(min, max - 1)(engine());
  }
  // Uniform float in [min, max).
  static float Range(float min, float max) { return std::uniform_real_distribution<float>(min, max)(engine()); }
  // A seed for a new general-purpose generator, drawn from the shared source
  // so seeded runs stay reproducible.
  static uint64_t NewSeed() { return engine()(); }

 private:
  static std::mt19937_64& engine() {
    static std::mt19937_64 e{std::random_device{}()};
    return e;
  }
};

}  // namespace nf
