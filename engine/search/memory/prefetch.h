#ifndef TARVO_ENGINE_SEARCH_MEMORY_PREFETCH_H_
#define TARVO_ENGINE_SEARCH_MEMORY_PREFETCH_H_

#include <cstddef>
#include <cstdint>

namespace vexa {

// Most 64-byte lines that one call prefetches (1792 bytes).
constexpr unsigned kMaxPrefetchLines = 28;

// Asks for the line that holds address, for a read soon, into the first-level cache (temporal
// hint). The empty volatile asm gives the call an effect: GCC 12 finds that an inline function
// which does nothing but prefetch changes nothing, and drops its calls, prefetches and all.
inline void PrefetchForRead(const void* address) {
  __builtin_prefetch(address, 0, 3);
  asm volatile("");
}

// Issues a read prefetch into the first-level cache, keeping the line (temporal hint).
struct L1ReadPrefetch {
  void operator()(const void* line) const { PrefetchForRead(line); }
};

// Hands `issue` the addresses of the 64-byte lines at address + 64k for k = 0 to m - 1, in that
// order, where m = lines for 0 to 27 and 28 otherwise (lines compared as unsigned, so a negative
// count gives 28). Straight-line code: entering the switch at m falls through the remaining lines.
template <typename Issue>
inline void PrefetchLinesWith(Issue issue, const void* address, int lines) {
  const unsigned m = static_cast<unsigned>(lines) < kMaxPrefetchLines ? static_cast<unsigned>(lines)
                                                                       : kMaxPrefetchLines;
  // Line k of m is the one m - k lines before the end, so case n issues end - 64n.
  const uintptr_t end = reinterpret_cast<uintptr_t>(address) + 64u * m;
#define TARVO_PREFETCH_CASE(n) \
  case n:                      \
    issue(reinterpret_cast<const void*>(end - 64u * (n))); \
    [[fallthrough]];
  switch (m) {
    TARVO_PREFETCH_CASE(28)
    TARVO_PREFETCH_CASE(27)
    TARVO_PREFETCH_CASE(26)
    TARVO_PREFETCH_CASE(25)
    TARVO_PREFETCH_CASE(24)
    TARVO_PREFETCH_CASE(23)
    TARVO_PREFETCH_CASE(22)
    TARVO_PREFETCH_CASE(21)
    TARVO_PREFETCH_CASE(20)
    TARVO_PREFETCH_CASE(19)
    TARVO_PREFETCH_CASE(18)
    TARVO_PREFETCH_CASE(17)
    TARVO_PREFETCH_CASE(16)
    TARVO_PREFETCH_CASE(15)
    TARVO_PREFETCH_CASE(14)
    TARVO_PREFETCH_CASE(13)
    TARVO_PREFETCH_CASE(12)
    TARVO_PREFETCH_CASE(11)
    TARVO_PREFETCH_CASE(10)
    TARVO_PREFETCH_CASE(9)
    TARVO_PREFETCH_CASE(8)
    TARVO_PREFETCH_CASE(7)
    TARVO_PREFETCH_CASE(6)
    TARVO_PREFETCH_CASE(5)
    TARVO_PREFETCH_CASE(4)
    TARVO_PREFETCH_CASE(3)
    TARVO_PREFETCH_CASE(2)
    TARVO_PREFETCH_CASE(1)
    default:
      break;
  }
#undef TARVO_PREFETCH_CASE
}

// Prefetches up to 28 lines from address for reading (see PrefetchLinesWith). Never changes a
// result and reads no memory itself.
inline void PrefetchLines(const void* address, int lines) {
  PrefetchLinesWith(L1ReadPrefetch(), address, lines);
}

// Hands `issue` the address of every 64-byte line that holds a byte of [address, address +
// bytes), in order and whatever their number: the first one aligned down, none for 0 bytes.
template <typename Issue>
inline void PrefetchBytesWith(Issue issue, const void* address, size_t bytes) {
  if (bytes == 0) return;
  const uintptr_t first = reinterpret_cast<uintptr_t>(address) & ~uintptr_t{63};
  const uintptr_t last = (reinterpret_cast<uintptr_t>(address) + bytes - 1) & ~uintptr_t{63};
  const size_t lines = (last - first) / 64 + 1;
  for (size_t done = 0; done < lines; done += kMaxPrefetchLines) {
    PrefetchLinesWith(issue, reinterpret_cast<const void*>(first + 64 * done), static_cast<int>(lines - done));
  }
}

// Prefetches for reading every line that holds a byte of [address, address + bytes).
inline void PrefetchBytes(const void* address, size_t bytes) { PrefetchBytesWith(L1ReadPrefetch(), address, bytes); }

}  // namespace vexa

#endif  // TARVO_ENGINE_SEARCH_MEMORY_PREFETCH_H_
