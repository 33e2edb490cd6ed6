// Load where the system's reads of the index file end early: an I/O error partway, or a file that
// shrank after its size was taken. The read() of this test program is wrapped: it passes every
// read through, except reads of the one file a case names, which it stops at a given offset.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/index/index_test_support.h"
#include "tests/support/scratch_dir.h"

namespace {

std::atomic<ino_t> cutInode{0};  // the file whose reads are cut; 0: none
std::atomic<off_t> cutAt{0};     // nothing past this offset is read
std::atomic<bool> cutByError{false};  // at the cut: EIO, else the end of the file

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t count) {
  using Read = ssize_t (*)(int, void*, size_t);
  static const Read real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
  const ino_t inode = cutInode.load();
  struct stat status;
  if (inode != 0 && fstat(fd, &status) == 0 && status.st_ino == inode) {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    const off_t left = cutAt.load() - at;
    if (left <= 0) {
      if (!cutByError.load()) return 0;
      errno = EIO;
      return -1;
    }
    if (static_cast<off_t>(count) > left) count = static_cast<size_t>(left);
  }
  return real(fd, buf, count);
}

namespace tarvo_test {
namespace {

struct ShortReadCase {
  const char* name;
  double keep;  // the share of the file read before the cut
  bool error;   // the cut is an I/O error, else an early end
};

void PrintTo(const ShortReadCase& c, std::ostream* os) { *os << c.name; }

class ShortReadTest : public IndexTest, public testing::WithParamInterface<ShortReadCase> {};

// The whole file or nothing: a cut anywhere, also in the searcher's section at the end (whose
// missing bytes would read as zeros), is refused, and the index answers as before.
TEST_P(ShortReadTest, LoadRefusesAFileItDidNotReadWhole) {
  const ShortReadCase& c = GetParam();
  const vexa::ScratchDir dir;
  const std::string path = dir.Path("index");
  std::unique_ptr<Tarvo> saved = MakeReadyIndex(IndexParams{});
  vexa::CapturedLines([&] { ASSERT_EQ(saved->Save(path.c_str()), 0); });
  IndexParams other;
  other.index_type = "HNSW";
  std::unique_ptr<Tarvo> index = MakeReadyIndex(other);
  const std::vector<unsigned char> before = BlobOf(*index);
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  cutAt = static_cast<off_t>(static_cast<double>(status.st_size) * c.keep);
  cutByError = c.error;
  cutInode = status.st_ino;
  int result = 0;
  const std::vector<std::string> lines = vexa::CapturedLines([&] { result = index->Load(path.c_str()); });
  cutInode = 0;
  EXPECT_EQ(result, -1);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("[ERROR] Cannot read the index file", 0), 0u) << lines[0];
  EXPECT_EQ(BlobOf(*index), before);
  vexa::CapturedLines([&] { EXPECT_EQ(index->Load(path.c_str()), 0); });  // uncut, it loads
  EXPECT_EQ(BlobOf(*index), BlobOf(*saved));
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortReadTest,
                         testing::Values(ShortReadCase{"EndInTheGraph", 0.2, false},
                                         ShortReadCase{"EndInTheSearcher", 0.9, false},
                                         ShortReadCase{"ErrorInTheSearcher", 0.99, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvo_test
