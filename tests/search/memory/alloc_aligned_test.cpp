#include "engine/search/memory/alloc_aligned.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <omp.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/memory_map.h"

namespace vexa {
namespace {

constexpr size_t kMiB = size_t{1} << 20;
constexpr size_t kGiB = size_t{1} << 30;

struct AllocationClass {
  size_t bytes;
  size_t alignment;
  size_t block;  // the rounded size, all of it zeroed and usable
  bool hinted;
};

void PrintTo(const AllocationClass& c, std::ostream* os) { *os << c.bytes << " bytes"; }

class AllocAlignedClassTest : public testing::TestWithParam<AllocationClass> {};

TEST_P(AllocAlignedClassTest, AlignsRoundsZeroesAndHints) {
  const AllocationClass& c = GetParam();
  FreePtr<uint8_t> block(static_cast<uint8_t*>(AllocAligned(c.bytes)));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block.get()) % c.alignment, 0u);
  // Every byte of the rounded block is zero (the blocks of a gigabyte are sampled once per page);
  // the sanitizer build refuses the read if the block is shorter than the rounded size.
  const size_t stride = c.block >= kGiB ? 4096 : 1;
  size_t nonzero = 0;
  for (size_t i = 0; i < c.block; i += stride) nonzero += block.get()[i] != 0;
  EXPECT_EQ(block.get()[c.block - 1], 0);
  EXPECT_EQ(nonzero, 0u);
  if (c.hinted && HugePageHintsShow()) {
    EXPECT_TRUE(HasHugePageHint(block.get()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Classes, AllocAlignedClassTest,
    testing::Values(AllocationClass{1, 64, 64, false}, AllocationClass{64, 64, 64, false},
                    AllocationClass{65, 64, 128, false}, AllocationClass{2 * kMiB - 1, 64, 2 * kMiB, false},
                    AllocationClass{2 * kMiB, 2 * kMiB, 2 * kMiB, true},
                    AllocationClass{2 * kMiB + 1, 2 * kMiB, 4 * kMiB, true},
                    AllocationClass{kGiB - 1, 2 * kMiB, kGiB, true}, AllocationClass{kGiB, kGiB, kGiB, true}),
    [](const testing::TestParamInfo<AllocationClass>& info) { return std::to_string(info.param.bytes); });

TEST(AllocAligned, ZeroesABlockThatHeldData) {
  void* first = AllocAligned(4096);
  ASSERT_NE(first, nullptr);
  std::memset(first, 0xAB, 4096);
  std::free(first);
  FreePtr<uint8_t> second(static_cast<uint8_t*>(AllocAligned(4096)));
  ASSERT_NE(second, nullptr);
  for (size_t i = 0; i < 4096; ++i) ASSERT_EQ(second.get()[i], 0) << i;
}

TEST(AllocAligned, ReportsASizeBeyondAnyBlock) {
  EXPECT_EQ(AllocAligned(SIZE_MAX), nullptr);
  EXPECT_EQ(AllocAligned(SIZE_MAX - kGiB + 2), nullptr);  // rounding up would wrap
  EXPECT_THROW(AllocAlignedOrThrow(SIZE_MAX), std::bad_alloc);
}

// Pages of the page-aligned range [begin, begin + bytes) that are in memory.
size_t ResidentPages(uint8_t* begin, size_t bytes) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((bytes + page - 1) / page);
  if (mincore(begin, bytes, resident.data()) != 0) ADD_FAILURE() << "mincore failed";
  size_t count = 0;
  for (unsigned char r : resident) count += r & 1;
  return count;
}

TEST(AllocAligned, TakesNoMemoryForTheRoundingOfAGigabyteBlock) {
  // One byte past a gigabyte rounds up to a block of two; the bytes asked for end in the 2 MiB page
  // at 1 GiB, and the rest of the block is neither written nor in memory, yet reads as zero.
  FreePtr<uint8_t> block(static_cast<uint8_t*>(AllocAligned(kGiB + 1)));
  ASSERT_NE(block, nullptr);
  uint8_t* rest = block.get() + kGiB + 2 * kMiB;
  const size_t restBytes = 2 * kGiB - (kGiB + 2 * kMiB);
  EXPECT_EQ(ResidentPages(rest, restBytes), 0u);
  EXPECT_EQ(block.get()[kGiB], 0);
  size_t nonzero = 0;
  for (size_t i = 0; i < restBytes; i += 4096) nonzero += rest[i] != 0;
  EXPECT_EQ(nonzero, 0u);
  EXPECT_EQ(rest[restBytes - 1], 0);
}

// The rounding of a gigabyte block reads as zero also where the C library hands out memory that
// held data: its heap, with mmap turned off (MALLOC_MMAP_MAX_=0, another allocator). Runs in a
// forked child, whose allocator settings die with it.
TEST(AllocAligned, RoundingOfAReusedGigabyteBlockReadsAsZero) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer allocator never hands out the C library's heap";
#else
  const pid_t pid = fork();
  if (pid == 0) {
    // A team of one starts no worker, which the thread that forked no longer has.
    omp_set_num_threads(1);
    mallopt(M_MMAP_MAX, 0);
    char* dirty = static_cast<char*>(std::malloc(4 * kGiB));
    if (dirty == nullptr) _exit(2);
    for (size_t i = 0; i + 8192 < 4 * kGiB; i += 64 * kMiB) std::memset(dirty + i, 0x5a, 8192);
    asm volatile("" : : "r"(dirty) : "memory");  // the writes are read below, through block
    // Taken from the top of the heap (no freed block is as large), it keeps the freed block below
    // from joining the top, which free would hand back to the kernel.
    void* guard = std::malloc(256 * kMiB);
    std::free(dirty);
    const uint8_t* block = static_cast<uint8_t*>(AllocAligned(kGiB + 1));
    if (guard == nullptr || block == nullptr) _exit(2);
    size_t nonzero = 0;
    for (size_t i = 0; i < 2 * kGiB; i += 4096) nonzero += block[i + 100] != 0;
    std::free(guard);
    _exit(nonzero == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: nonzero bytes past the bytes asked for; 2: no block";
#endif
}

TEST(MakeAlignedArray, GivesZeroedElements) {
  FreePtr<int64_t> array = MakeAlignedArray<int64_t>(100);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(array.get()) % 64, 0u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(array.get()[i], 0);
}

TEST(MakeAlignedArray, RefusesACountWhoseByteSizeWraps) {
  // 2^61 + 1 elements of 8 bytes are 2^64 + 8 bytes: a wrapped product would give an 8-byte block.
  EXPECT_THROW(MakeAlignedArray<int64_t>((size_t{1} << 61) + 1), std::bad_alloc);
  EXPECT_THROW(ArrayBytesOrThrow(SIZE_MAX / 4 + 1, 4), std::bad_alloc);
  EXPECT_EQ(ArrayBytesOrThrow(SIZE_MAX / 4, 4), SIZE_MAX / 4 * 4);
}

}  // namespace
}  // namespace vexa
