#ifndef TARVO_TESTS_SUPPORT_PEAK_RESIDENT_H_
#define TARVO_TESTS_SUPPORT_PEAK_RESIDENT_H_

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace vexa {

// The most memory this process has held resident so far, in KiB.
inline long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Lowers the kernel's mark of this process's peak resident memory to what it holds now, so that
// a peak reached earlier (by another test) hides nothing; false when the kernel does not let it.
inline bool ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// The peak resident memory since the last ResetPeakResident, in KiB (the VmHWM line of
// /proc/self/status); -1 when the line cannot be read.
inline long PeakResidentSinceResetKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long kib = -1;
  while (status >> key) {
    if (key == "VmHWM:") {
      status >> kib;
      break;
    }
  }
  return kib;
}

}  // namespace vexa

#endif  // TARVO_TESTS_SUPPORT_PEAK_RESIDENT_H_
