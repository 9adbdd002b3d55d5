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

// A generator and integer distribution of the project's own, for draws that
// must come out the same on every standard library (the desktop's and the
// browser's distribute std::uniform_int_distribution differently):
// xoshiro256** seeded through splitmix64, and bounded integers by rejection,
// so every draw is a fixed function of the seed on any platform.
class PortableRandom {
 public:
  explicit PortableRandom(uint64_t seed) {
    for (uint64_t& word : state_) {
      seed += 0x9E3779B97F4A7C15ULL;
      uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
      word = z ^ (z >> 31);
    }
  }

  uint64_t Next() {
    const uint64_t result = Rotl(state_[1] * 5, 7) * 9;
    const uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = Rotl(state_[3], 45);
    return result;
  }
  // Uniform integer with min <= n < max; min when max <= min (no draw then).
  // Draws below 2^64 mod span are thrown back, so every value is equally
  // likely; each take is one Next().
  int Range(int min, int max) {
    if (max <= min) return min;
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - static_cast<int64_t>(min));
    const uint64_t reject = (0 - span) % span;  // 2^64 mod span
    uint64_t x = Next();
    while (x < reject) x = Next();
    return static_cast<int>(static_cast<int64_t>(min) + static_cast<int64_t>(x % span));
  }
  // A seed for a new generator, drawn from this one.
  uint64_t NewSeed() { return Next(); }

 private:
  static constexpr uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t state_[4];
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
