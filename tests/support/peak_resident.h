#ifndef TARVO_TESTS_SUPPORT_PEAK_RESIDENT_H_
#define TARVO_TESTS_SUPPORT_PEAK_RESIDENT_H_

#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace vexa {

// The value of the line `key` ("VmHWM:", "VmRSS:") of /proc/self/status, in KiB; -1 when the
// line cannot be read.
inline long StatusKiB(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string word;
  long kib = -1;
  while (status >> word) {
    if (word == key) {
      status >> kib;
      break;
    }
  }
  return kib;
}

// The peak resident memory of this process since the kernel's mark was last lowered, in KiB.
inline long PeakResidentSinceResetKiB() { return StatusKiB("VmHWM:"); }

// The memory this process holds resident now, in KiB.
inline long ResidentKiB() { return StatusKiB("VmRSS:"); }

// Lowers the kernel's mark of this process's peak resident memory to what it holds now; false
// when the kernel does not let it or the mark cannot be read.
inline bool ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear) && PeakResidentSinceResetKiB() >= 0;
}

// Why this process's peak memory does not show what the code under test holds, or null when it
// does: the sanitizers hold freed blocks back and add shadow memory, and under qemu-user (which
// tells the tests so) the process's memory is also the emulator's, whose translated code grows
// with the code that runs.
inline const char* PeakMemoryNotMeasurable() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return "the sanitizers hold freed blocks back and add shadow memory";
#else
  return std::getenv("TARVO_UNDER_EMULATOR") != nullptr ? "the emulator's memory is measured too" : nullptr;
#endif
}

// How far body raises this process's peak resident memory, in KiB. The peak is measured from the
// present where the kernel lets its mark be lowered, so that a higher peak reached earlier (by
// another test) hides nothing; elsewhere from the process's peak so far. The C library first
// hands back the free memory it keeps, which body would otherwise reuse unseen.
template <typename Body>
long PeakGrowthKiB(Body&& body) {
  malloc_trim(0);
  if (ResetPeakResident()) {
    const long before = PeakResidentSinceResetKiB();
    body();
    return PeakResidentSinceResetKiB() - before;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const long before = usage.ru_maxrss;
  body();
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss - before;
}

}  // namespace vexa

#endif  // TARVO_TESTS_SUPPORT_PEAK_RESIDENT_H_
