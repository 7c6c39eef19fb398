// A small deterministic generator (splitmix64) shared by the native tests, so
// that every randomized case can be replayed from its seed.
#ifndef TARVIK_TEST_RNG_H
#define TARVIK_TEST_RNG_H

#include <cstdint>

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : s_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  int below(int k) { return static_cast<int>(next() % static_cast<std::uint64_t>(k)); }
  double uniform() { return (next() >> 11) * 0x1.0p-53; }

 private:
  std::uint64_t s_;
};

#endif
