// Saves and loads whose file calls a signal interrupts (EINTR), as on network and user-space file
// systems where a handler without SA_RESTART runs. This test program wraps the C library's calls
// that open, write, flush, close and read files: while a case arms one of them, it fails the
// first calls on files of the case's folder with EINTR before they do anything (close, which
// Linux ends all the same, closes first; fread reads half and stops).

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/index/index_test_support.h"
#include "tests/support/scratch_dir.h"

namespace {

// The wrapped calls.
enum class Call { kNone, kOpen, kWrite, kFsync, kClose, kFopen, kFread };

std::atomic<Call> armed{Call::kNone};
std::atomic<int> interruptionsLeft{0};
std::atomic<int> interruptions{0};  // made since the case armed its call
std::string folder;  // files under it are interrupted; set before a case arms a call

bool InFolder(const char* path) {
  return path != nullptr && !folder.empty() && std::strncmp(path, folder.c_str(), folder.size()) == 0;
}

bool FdInFolder(int fd) {
  char target[4096];
  const ssize_t length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof(target) - 1);
  if (length < 0) return false;
  target[length] = '\0';
  return InFolder(target);
}

// True when this call of `call` is to fail with EINTR.
bool Interrupts(Call call, bool onFolder) {
  if (armed.load() != call || !onFolder) return false;
  if (interruptionsLeft.fetch_sub(1) > 0) {
    ++interruptions;
    return true;
  }
  interruptionsLeft.store(0);
  return false;
}

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  static const auto real = Real<int (*)(const char*, int, ...)>("open");
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  if (Interrupts(Call::kOpen, InFolder(path))) {
    errno = EINTR;
    return -1;
  }
  return real(path, flags, mode);
}

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  static const auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
  if (Interrupts(Call::kWrite, armed.load() == Call::kWrite && FdInFolder(fd))) {
    errno = EINTR;
    return -1;
  }
  return real(fd, data, size);
}

extern "C" int fsync(int fd) {
  static const auto real = Real<int (*)(int)>("fsync");
  if (Interrupts(Call::kFsync, armed.load() == Call::kFsync && FdInFolder(fd))) {
    errno = EINTR;
    return -1;
  }
  return real(fd);
}

extern "C" int close(int fd) {
  static const auto real = Real<int (*)(int)>("close");
  const bool interrupted = Interrupts(Call::kClose, armed.load() == Call::kClose && FdInFolder(fd));
  const int result = real(fd);
  if (interrupted && result == 0) {
    errno = EINTR;
    return -1;
  }
  return result;
}

namespace {

using Fopen = FILE* (*)(const char*, const char*);

// The engine opens graph files with fopen, the C++ library its streams with fopen64.
FILE* OpenStream(Fopen real, const char* path, const char* mode) {
  if (Interrupts(Call::kFopen, InFolder(path))) {
    errno = EINTR;
    return nullptr;
  }
  return real(path, mode);
}

}  // namespace

extern "C" FILE* fopen(const char* path, const char* mode) {
  static const auto real = Real<Fopen>("fopen");
  return OpenStream(real, path, mode);
}

extern "C" FILE* fopen64(const char* path, const char* mode) {
  static const auto real = Real<Fopen>("fopen64");
  return OpenStream(real, path, mode);
}

extern "C" size_t fread(void* data, size_t size, size_t count, FILE* stream) {
  static const auto real = Real<size_t (*)(void*, size_t, size_t, FILE*)>("fread");
  if (size == 1 && count > 0 &&
      Interrupts(Call::kFread, armed.load() == Call::kFread && FdInFolder(fileno(stream)))) {
    // What the C library's fread does when a signal interrupts its read: it returns what it got
    // and marks the stream with an error.
    const size_t got = real(data, 1, count / 2, stream);
    stream->_flags |= _IO_ERR_SEEN;
    errno = EINTR;
    return got;
  }
  return real(data, size, count, stream);
}

namespace tarvo_test {
namespace {

enum class Operation { kSaveNew, kSaveOver, kSaveGraph, kLoad, kLoadGraph };

struct InterruptedCase {
  const char* name;
  Operation operation;
  Call call;
};

void PrintTo(const InterruptedCase& c, std::ostream* os) { *os << c.name; }

std::string Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class InterruptedCallTest : public IndexTest, public testing::WithParamInterface<InterruptedCase> {};

// An interrupted call is made again: the save writes the same file and the load reads the same
// index as without the signals, and no temporary file is left.
TEST_P(InterruptedCallTest, SavesAndLoadsGoOn) {
  const InterruptedCase& c = GetParam();
  const vexa::ScratchDir dir;
  // The files are named by the folder's canonical path, the one InFolder and FdInFolder compare
  // with: under a temporary folder reached through a symbolic link the given path would not match.
  folder = std::filesystem::canonical(dir.Path("")).string();
  const std::string expected = folder + "/expected";
  const std::string path = folder + "/index";
  const bool graphFile = c.operation == Operation::kSaveGraph || c.operation == Operation::kLoadGraph;
  // A graph file is saved before the searcher is built, which takes the graph over.
  std::unique_ptr<Tarvo> index = graphFile ? MakeGraphIndex(IndexParams{}) : MakeReadyIndex(IndexParams{});
  const bool load = c.operation == Operation::kLoad || c.operation == Operation::kLoadGraph;
  const auto save = [&](const std::string& to) {
    return graphFile ? index->SaveGraph(to.c_str()) : index->Save(to.c_str());
  };
  const auto loadInto = [&](Tarvo* into) {
    return graphFile ? into->LoadGraph(path.c_str(), -1) : into->Load(path.c_str());
  };
  vexa::CapturedLines([&] { ASSERT_EQ(save(expected), 0); });
  if (c.operation != Operation::kSaveNew) {
    std::ofstream(path) << "an older file";
  }
  if (load) {
    vexa::CapturedLines([&] { ASSERT_EQ(save(path), 0); });
  }
  std::unique_ptr<Tarvo> loaded = MakeEmptyIndex();

  interruptionsLeft = 3;
  interruptions = 0;
  armed = c.call;
  int result = -1;
  vexa::CapturedLines([&] { result = load ? loadInto(loaded.get()) : save(path); });
  armed = Call::kNone;
  folder.clear();

  EXPECT_EQ(result, 0);
  EXPECT_GT(interruptions.load(), 0) << "the case interrupted no call";
  if (load) {
    std::unique_ptr<Tarvo> reference = MakeEmptyIndex();
    vexa::CapturedLines([&] { ASSERT_EQ(loadInto(reference.get()), 0); });
    EXPECT_EQ(BlobOf(*loaded), BlobOf(*reference));
  } else {
    EXPECT_EQ(Contents(path), Contents(expected));
  }
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"expected", "index"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InterruptedCallTest,
    testing::Values(InterruptedCase{"OpenOfANewFile", Operation::kSaveNew, Call::kOpen},
                    InterruptedCase{"OpenOfAnOldFile", Operation::kSaveOver, Call::kOpen},
                    InterruptedCase{"Write", Operation::kSaveOver, Call::kWrite},
                    InterruptedCase{"Fsync", Operation::kSaveOver, Call::kFsync},
                    InterruptedCase{"Close", Operation::kSaveOver, Call::kClose},
                    InterruptedCase{"FsyncOfAGraphFile", Operation::kSaveGraph, Call::kFsync},
                    InterruptedCase{"OpenForALoad", Operation::kLoad, Call::kFopen},
                    InterruptedCase{"OpenForAGraphLoad", Operation::kLoadGraph, Call::kFopen},
                    InterruptedCase{"ReadOfAGraphFile", Operation::kLoadGraph, Call::kFread}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvo_test
