#pragma once

#include <cstdint>
#include <random>

namespace nf {

// A source of random numbers: the game's shared one (Random::Shared) or one
// of its own, as a simulated game has. Every draw is a fixed function of the
// seed and the draws before it.
class RandomSource {
 public:
  RandomSource() : engine_(std::random_device{}()) {}
  explicit RandomSource(uint64_t seed) : engine_(seed) {}

  void Seed(uint64_t seed) { engine_.seed(seed); }
  // Uniform integer with min <= n < max; min when max <= min (no draw then).
  int Range(int min, int max) {
    if (max <= min) return min;
    return std::uniform_int_distribution<int>(min, max - 1)(engine_);
  }
  // Uniform float in [min, max).
  float Range(float min, float max) { return std::uniform_real_distribution<float>(min, max)(engine_); }
  // A seed for a new general-purpose generator, drawn from this source so
  // seeded runs stay reproducible.
  uint64_t NewSeed() { return engine_(); }

 private:
  std::mt19937_64 engine_;
};

// The shared random source of the game (seedable for reproducible games).
class Random {
 public:
  static RandomSource& Shared() {
    static RandomSource source;
    return source;
  }
  static void Seed(uint64_t seed) { Shared().Seed(seed); }
  static int Range(int min, int max) { return Shared().Range(min, max); }
  static float Range(float min, float max) { return Shared().Range(min, max); }
  static uint64_t NewSeed() { return Shared().NewSeed(); }

  // The seed of game `number` of a run seeded with `runSeed`: a mix of both,
  // so neighbouring games and neighbouring runs share no stream. The
  // built-in player and the balancing run seed their games with it.
  static constexpr uint64_t GameSeed(uint64_t runSeed, uint64_t number) {
    uint64_t x = runSeed ^ (number * 0x9E3779B97F4A7C15ULL);
    // splitmix64's finaliser, twice: once for the run, once for the game.
    for (int round = 0; round < 2; ++round) {
      x += 0x9E3779B97F4A7C15ULL;
      x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
      x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
      x ^= x >> 31;
    }
    return x;
  }
};

}  // namespace nf
