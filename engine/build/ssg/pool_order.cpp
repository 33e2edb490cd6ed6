#include "engine/build/ssg/pool_order.h"

#include <algorithm>

#include "engine/search/quant/ordered_float_key.h"

namespace vexa {

const std::vector<int>& PoolOrder::Of(const std::vector<LinkEntry>& pool) {
  if (SortDistinct(pool)) return order_;
  pairs_.clear();
  for (size_t i = 0; i < pool.size(); ++i) pairs_.emplace_back(pool[i], static_cast<int>(i));
  // The comparisons of std::sort over the pool alone, so equal distances end as it leaves them.
  std::sort(pairs_.begin(), pairs_.end(),
            [](const std::pair<LinkEntry, int>& a, const std::pair<LinkEntry, int>& b) { return a.first < b.first; });
  order_.resize(pool.size());
  for (size_t i = 0; i < pairs_.size(); ++i) order_[i] = pairs_[i].second;
  return order_;
}

bool PoolOrder::SortDistinct(const std::vector<LinkEntry>& pool) {
  const size_t n = pool.size();
  order_.resize(n);
  if (n == 0) return true;
  keys_.resize(n);
  spare_.resize(n);
  // The counts of each byte of the distance's bits, all four bytes in one sweep.
  size_t start[4][257] = {};
  for (size_t i = 0; i < n; ++i) {
    const float d = pool[i].distance;
    if (d != d) return false;
    const uint32_t bits = OrderedFloatKey(d);
    keys_[i] = static_cast<uint64_t>(bits) << 32 | i;
    for (int byte = 0; byte < 4; ++byte) ++start[byte][((bits >> (8 * byte)) & 0xff) + 1];
  }
  // Four passes, lowest byte first, each keeping the order of the pass before for equal bytes; a
  // byte that is the same in every key would move nothing and is skipped.
  for (int byte = 0; byte < 4; ++byte) {
    const int shift = 32 + 8 * byte;
    size_t* first = start[byte];
    if (first[((keys_[0] >> shift) & 0xff) + 1] == n) continue;
    for (int b = 0; b < 256; ++b) first[b + 1] += first[b];
    for (const uint64_t key : keys_) spare_[first[(key >> shift) & 0xff]++] = key;
    keys_.swap(spare_);
  }
  // Equal distances have equal bits, except the two zeros, which sort next to each other.
  constexpr uint32_t kMinusZero = 0x7fffffffu;
  constexpr uint32_t kPlusZero = 0x80000000u;
  uint32_t before = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t bits = static_cast<uint32_t>(keys_[i] >> 32);
    if (i > 0 && (bits == before || (before == kMinusZero && bits == kPlusZero))) return false;
    before = bits;
    order_[i] = static_cast<int>(keys_[i] & 0xffffffffu);
  }
  return true;
}

}  // namespace vexa
