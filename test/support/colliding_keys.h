// Logical paths that all fall on one slot and tag of the manifest index
// under its hash with seed 0, the unseeded hash of earlier launchers: a file
// of them made each load take time that grew with the square of its lines.
// The hash's steps can be undone, so keys are made backwards from the hash
// values wanted.
#ifndef KELVO_TEST_SUPPORT_COLLIDING_KEYS_H_
#define KELVO_TEST_SUPPORT_COLLIDING_KEYS_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kelvo {
namespace testing {

namespace colliding_keys_internal {

constexpr uint64_t kMultiplier = 0x9e3779b97f4a7c15ull;
constexpr uint64_t kFinalMultiplier = 0xbf58476d1ce4e5b9ull;

// The inverse of an odd number modulo 2^64 (Newton's iteration).
constexpr uint64_t Inverse(uint64_t odd) {
  uint64_t x = odd;
  for (int i = 0; i < 6; ++i) x *= 2 - odd * x;
  return x;
}

inline uint64_t UndoShift(uint64_t y, int shift) {
  uint64_t x = y;
  for (int done = shift; done < 64; done += shift) x = y ^ (x >> shift);
  return x;
}

inline uint64_t Word(const char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof(word));
  return word;
}

}  // namespace colliding_keys_internal

// `count` different 16-byte logical paths of printable ASCII without a
// space, each "flood/" and ten more bytes, whose seed-0 hashes agree in
// their low `slot_bits` bits and in their top eight (the tag).
inline std::vector<std::string> CollidingKeys(size_t count, int slot_bits) {
  using namespace colliding_keys_internal;
  const uint64_t inverse = Inverse(kMultiplier);
  const uint64_t final_inverse = Inverse(kFinalMultiplier);
  const char prefix[] = "flood/ab";
  // The state after the first word, as the hash takes it: size, then mix.
  uint64_t state = (16 * kMultiplier ^ Word(prefix)) * kMultiplier;
  state ^= state >> 32;
  const uint64_t fixed_mask = (uint64_t{1} << slot_bits) - 1;
  std::vector<std::string> keys;
  // Each hash value with the low bits 0 and the tag 0x80: the bits between
  // them count up, and the second word that gives the value is kept when
  // all its bytes are printable.
  for (uint64_t middle = 0; keys.size() < count; ++middle) {
    uint64_t hash = uint64_t{0x80} << 56 | (middle << slot_bits & ~fixed_mask &
                                            ~(uint64_t{0xff} << 56));
    if (middle >> (56 - slot_bits) != 0) break;  // no more values
    // Undo the final steps, then the second word's mix.
    uint64_t x = hash ^ (hash >> 32);
    x *= final_inverse;
    x = UndoShift(x, 29);
    x ^= x >> 32;
    const uint64_t word = (x * inverse) ^ state;
    char bytes[8];
    std::memcpy(bytes, &word, sizeof(bytes));
    bool printable = true;
    for (char c : bytes) printable = printable && c > ' ' && c < 0x7f;
    if (printable) keys.push_back(std::string(prefix) + std::string(bytes, 8));
  }
  return keys;
}

}  // namespace testing
}  // namespace kelvo

#endif  // KELVO_TEST_SUPPORT_COLLIDING_KEYS_H_
