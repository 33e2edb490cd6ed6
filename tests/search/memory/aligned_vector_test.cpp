/*
 * Tests AlignedVector, an int array whose block alignment is picked from the element count: 64
 * bytes up to 16384 elements, 2097152 bytes with a page hint above that. Assign reuses the current
 * block when the new count fits the capacity, and otherwise replaces the block. Counts beyond the
 * largest array throw length_error, and a block the C library cannot supply throws bad_alloc with
 * the old contents left in place. A copy gets a block of exactly its elements at the source's
 * alignment field, and a move hands the block itself over.
 */
#include "engine/search/memory/aligned_vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "tests/support/memory_map.h"

namespace vexa {
namespace {

// Turns the data pointer into an integer so that a test can take it modulo an alignment.
uintptr_t Address(const AlignedVector& v) { return reinterpret_cast<uintptr_t>(v.data()); }

// Walks the elements from begin to end, so an empty vector yields true.
bool AllEqual(const AlignedVector& v, int value) {
  for (int x : v) {
    if (x != value) return false;
  }
  return true;
}

TEST(AlignedVector, StartsEmptyWithTheDefaultAlignments) {
  AlignedVector v;
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(v.capacity(), 0u);
  EXPECT_EQ(v.data(), nullptr);
  EXPECT_EQ(v.alignment, 64u);
  EXPECT_EQ(v.hugeAlignment, 2097152u);
}

// 16384 elements is the largest count that still gets the 64-byte alignment; the next test uses
// one element more.
TEST(AlignedVector, BlocksUpTo16384ElementsTakeTheSmallAlignment) {
  AlignedVector v;
  v.Assign(16384, -1);
  EXPECT_EQ(v.size(), 16384u);
  EXPECT_EQ(v.capacity(), 16384u);
  EXPECT_TRUE(AllEqual(v, -1));
  EXPECT_EQ(Address(v) % 64, 0u);
  EXPECT_FALSE(HasHugePageHint(v.data()));
}

TEST(AlignedVector, LargerBlocksTakeTheHugeAlignmentAndTheHint) {
  AlignedVector v;
  v.Assign(16385, 7);
  EXPECT_EQ(v.size(), 16385u);
  EXPECT_TRUE(AllEqual(v, 7));
  EXPECT_EQ(Address(v) % 2097152, 0u);
  // On a platform where HugePageHintsShow is false the hint cannot be observed, so only the
  // alignment is required there.
  EXPECT_TRUE(HasHugePageHint(v.data()) || !HugePageHintsShow());
}

TEST(AlignedVector, AssignWithinTheCapacityKeepsTheBlock) {
  AlignedVector v;
  v.Assign(10, 1);
  const int* block = v.data();
  v.Assign(4, 2);  // shrinks: the first four become 2, the rest are dropped
  EXPECT_EQ(v.data(), block);
  EXPECT_EQ(v.size(), 4u);
  EXPECT_EQ(v.capacity(), 10u);
  EXPECT_TRUE(AllEqual(v, 2));
  v.Assign(8, 3);  // grows back within the capacity: all eight become 3
  EXPECT_EQ(v.data(), block);
  EXPECT_EQ(v.size(), 8u);
  EXPECT_TRUE(AllEqual(v, 3));
  // Assigning zero elements empties the vector but keeps the ten-element block, so a later Assign
  // of up to ten elements can reuse it.
  v.Assign(0, 4);
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(v.capacity(), 10u);
}

TEST(AlignedVector, AssignBeyondTheCapacityReplacesTheBlock) {
  AlignedVector v;
  v.Assign(3, 1);
  v.Assign(20, -1);  // the old block is released (the sanitizer build checks for leaks)
  EXPECT_EQ(v.size(), 20u);
  EXPECT_EQ(v.capacity(), 20u);
  EXPECT_TRUE(AllEqual(v, -1));
}

TEST(AlignedVector, AssignRefusesMoreThanTheLargestArray) {
  AlignedVector v;
  try {
    // 2^61 ints would take 2^63 bytes, which is past the largest array. The vector is still empty
    // afterwards, so the count is refused before any block is taken.
    v.Assign(size_t{1} << 61, -1);
    FAIL() << "no length error";
  } catch (const std::length_error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot create std::vector larger than max_size()");
  }
  EXPECT_TRUE(v.empty());
}

// 2^61 - 1 elements are some 8 EiB: the C library has no block for them, and the array keeps
// what it held.
TEST(AlignedVector, AssignThrowsWhenNoBlockCanBeHad) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer allocator aborts on this request instead of failing it";
#else
  AlignedVector v;
  v.Assign(3, 1);
  const int* block = v.data();
  EXPECT_THROW(v.Assign((size_t{1} << 61) - 1, -1), std::bad_alloc);
  // The same block, size and values survive the failed Assign, so the old block is released only
  // after a new one is obtained.
  EXPECT_EQ(v.data(), block);
  EXPECT_EQ(v.size(), 3u);
  EXPECT_TRUE(AllEqual(v, 1));
#endif
}

TEST(AlignedVector, CopyHoldsExactlyTheElementsInItsOwnBlock) {
  AlignedVector source;
  source.Assign(10, 5);
  source.Assign(6, 9);  // capacity 10, size 6
  // The alignment is changed after the block was made. The copy must therefore honour the field,
  // not the source block's address: it is 128-aligned, with capacity 6 rather than the source's
  // 10.
  source.alignment = 128;
  const AlignedVector copy(source);
  EXPECT_NE(copy.data(), source.data());
  EXPECT_EQ(copy.size(), 6u);
  EXPECT_EQ(copy.capacity(), 6u);
  EXPECT_TRUE(AllEqual(copy, 9));
  EXPECT_EQ(copy.alignment, 128u);
  EXPECT_EQ(Address(copy) % 128, 0u);

  // Copying an empty vector takes no block, so data stays null.
  const AlignedVector empty;
  const AlignedVector empty_copy(empty);
  EXPECT_EQ(empty_copy.data(), nullptr);
}

TEST(AlignedVector, MoveTakesTheBlock) {
  AlignedVector source;
  source.Assign(5, 1);
  const int* block = source.data();
  AlignedVector moved(std::move(source));
  EXPECT_EQ(moved.data(), block);
  EXPECT_EQ(source.data(), nullptr);  // the source is left empty
  AlignedVector target;
  target.Assign(2, 0);
  // Move assignment into a target that owns its own two-element block leaves the target with the
  // source's block and size.
  target = std::move(moved);
  EXPECT_EQ(target.data(), block);
  EXPECT_EQ(target.size(), 5u);
}

}  // namespace
}  // namespace vexa
