// Calls of an index that run out of memory part way. This executable replaces operator new with
// one that fails, on every thread, for blocks of at least a size a test sets, so that a call meets
// the failure where a process short of memory would: on the calling thread or on a thread of an
// OpenMP team.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/index/tarvo.h"
#include "tests/support/captured_stdout.h"
#include "tests/support/scratch_dir.h"

namespace {

// Blocks of at least this many bytes cannot be had; 0: every block can.
std::atomic<size_t> failFrom{0};

}  // namespace

// None inlined into the callers, where the compiler would take malloc() and free() for a mismatch
// with new and delete.
[[gnu::noinline]] void* operator new(std::size_t size) {
  const size_t limit = failFrom.load(std::memory_order_relaxed);
  if (limit != 0 && size >= limit) throw std::bad_alloc();
  if (void* block = std::malloc(size != 0 ? size : 1)) return block;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace vexa {
namespace {

// Blocks of at least `bytes` fail while the object lives.
class FailingAllocations {
 public:
  explicit FailingAllocations(size_t bytes) { failFrom = bytes; }
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
  ~FailingAllocations() { failFrom = 0; }
};

constexpr int kRows = 2000;
constexpr int kDim = 16;

// kRows normal rows of kDim floats. Their index file (about 400 kB at level 0) is smaller than
// the 1 MiB buffer through which files are written.
std::vector<float> Rows() {
  std::vector<float> rows(static_cast<size_t>(kRows) * kDim);
  std::mt19937 rng(5);
  std::normal_distribution<float> normal;
  for (float& v : rows) v = normal(rng);
  return rows;
}

// The descriptors the process has open.
int OpenDescriptors() {
  int count = 0;
  DIR* fds = opendir("/proc/self/fd");
  while (readdir(fds) != nullptr) ++count;
  closedir(fds);
  return count;
}

// A save whose file writer cannot have its buffer fails with -1 and, as the save's other
// allocations do, with no line of its own (only the call's outcome line); it leaves the file that was there and nothing beside it, keeps no
// descriptor, and the next save writes the file.
TEST(AllocationFailure, ASaveWithoutMemoryForItsWriterFailsAndLeavesNothing) {
  NUMA_ENABLED = false;
  const std::vector<float> rows = Rows();
  for (const bool graph : {false, true}) {
    SCOPED_TRACE(graph ? "SaveGraph" : "Save");
    ScratchDir dir;
    const std::string path = dir.Path("index");
    WriteFileBytes(path, "the earlier file");
    Tarvo index(kDim, 32, 64, 60, "L2", "RNNDescent");
    ASSERT_EQ(index.Add(kRows, rows.data(), 10, 0), 0);
    if (!graph) {
      ASSERT_EQ(index.BuildSearcher(), 0);
    }
    const auto save = [&] { return graph ? index.SaveGraph(path.c_str()) : index.Save(path.c_str()); };
    const int descriptors = OpenDescriptors();
    int result = 0;
    std::string printed;
    {
      const FailingAllocations failing(size_t{1} << 20);
      printed = CapturedStdout([&] { result = save(); });
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(printed.find("Failed to"), std::string::npos) << printed;
    EXPECT_EQ(FileBytes(path), "the earlier file");
    EXPECT_EQ(dir.Names(), std::set<std::string>{"index"});
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(save(), 0);
    EXPECT_NE(FileBytes(path), "the earlier file");
  }
}

// The 4-bit calibration counts values in a table of its own on every thread of the team (512 kB
// each). Without memory for them, building the searcher throws std::bad_alloc on the calling
// thread and can be called again; a graph load at that level throws and leaves the index as it was.
TEST(AllocationFailure, FourBitCalibrationWithoutMemoryThrowsAndCanBeRepeated) {
  NUMA_ENABLED = false;
  const std::vector<float> rows = Rows();
  ScratchDir dir;
  const std::string graphFile = dir.Path("graph");
  for (const bool load : {false, true}) {
    SCOPED_TRACE(load ? "LoadGraph" : "BuildSearcher");
    Tarvo built(kDim, 32, 64, 60, "L2", "RNNDescent");
    ASSERT_EQ(built.Add(kRows, rows.data(), 10, /*level=*/load ? 0 : 2), 0);
    ASSERT_EQ(built.SaveGraph(graphFile.c_str()), 0);
    Tarvo loaded;
    Tarvo& index = load ? loaded : built;
    const auto make = [&] { return load ? loaded.LoadGraph(graphFile.c_str(), 2) : built.BuildSearcher(); };
    {
      const FailingAllocations failing(size_t{512} << 10);
      EXPECT_THROW(make(), std::bad_alloc);
    }
    std::vector<float> distances(1);
    std::vector<long> labels(1, -1);
    EXPECT_EQ(index.Search(1, rows.data(), 1, distances.data(), labels.data(), 1), -1) << "not searchable yet";
    ASSERT_EQ(make(), 0);
    EXPECT_EQ(index.Search(1, rows.data(), 1, distances.data(), labels.data(), 1), 0);
    EXPECT_EQ(labels[0], 0);
  }
}

}  // namespace
}  // namespace vexa
