#ifndef TARVO_ENGINE_SEARCH_QUANT_ORDERED_FLOAT_KEY_H_
#define TARVO_ENGINE_SEARCH_QUANT_ORDERED_FLOAT_KEY_H_

#include <cstdint>
#include <cstring>

namespace vexa {

// An unsigned key that orders as the float does, with -0 just below +0: counting and radix sorts
// rank floats by it. A NaN gets a key too, which orders like nothing.
inline uint32_t OrderedFloatKey(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof(bits));
  return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// The float whose key is key.
inline float FloatOfOrderedKey(uint32_t key) {
  const uint32_t bits = (key & 0x80000000u) != 0 ? key & 0x7fffffffu : ~key;
  float x;
  std::memcpy(&x, &bits, sizeof(x));
  return x;
}

}  // namespace vexa

#endif  // TARVO_ENGINE_SEARCH_QUANT_ORDERED_FLOAT_KEY_H_
