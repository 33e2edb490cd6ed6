#ifndef TARVO_ENGINE_INDEX_INTERRUPTED_CALL_H_
#define TARVO_ENGINE_INDEX_INTERRUPTED_CALL_H_

#include <cerrno>
#include <fstream>
#include <type_traits>

namespace vexa {

// Makes a call that opens, reads, writes or flushes a file again for as long as it fails with
// EINTR, and returns its last result; a call fails by returning -1, a null pointer or false. On
// local file systems the kernel restarts such calls itself; on network and user-space ones (NFS,
// CIFS, FUSE) a signal that the program handles without SA_RESTART ends them with EINTR before they
// did anything, which is no reason to give up a save or a load.
template <typename Call>
auto RetryInterrupted(Call call) -> decltype(call()) {
  using Result = decltype(call());
  for (;;) {
    errno = 0;
    const Result result = call();
    bool failed;
    if constexpr (std::is_pointer_v<Result>) {
      failed = result == nullptr;
    } else if constexpr (std::is_same_v<Result, bool>) {
      failed = !result;
    } else {
      failed = result == -1;
    }
    if (!failed || errno != EINTR) return result;
  }
}

// Opens file at path for reading in mode, again where a signal interrupted the open; whether it
// opened, the stream's state tells.
inline void OpenForReading(std::ifstream* file, const char* path, std::ios::openmode mode) {
  RetryInterrupted([&] {
    file->clear();
    file->open(path, mode);
    return file->is_open();
  });
}

}  // namespace vexa

#endif  // TARVO_ENGINE_INDEX_INTERRUPTED_CALL_H_
