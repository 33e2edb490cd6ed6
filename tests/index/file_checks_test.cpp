#include "engine/index/file_checks.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <string>

#include "tests/support/captured_stdout.h"
#include "tests/support/scratch_dir.h"

namespace vexa {
namespace {

const char kNotReadable[] = "[Error] An error occurred while checking if the file is readable: ";
const char kNotWritable[] = "[Error] An error occurred while checking if the file is writable: ";

// A path in a fresh folder, prepared by make; the tests run as root, for whom permission bits
// do not stop a read or a write, so refused paths are folders and missing folders.
struct PathCase {
  std::string name;
  std::function<std::string(const ScratchDir&)> make;
  bool readable;
  bool writable;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

std::string FileWith(const ScratchDir& dir, const std::string& bytes) {
  WriteFileBytes(dir.Path("file"), bytes);
  return dir.Path("file");
}

// A symbolic link "link" in the folder to target.
std::string LinkTo(const ScratchDir& dir, const std::string& target) {
  std::filesystem::create_symlink(target, dir.Path("link"));
  return dir.Path("link");
}

class FileChecksTest : public testing::TestWithParam<PathCase> {};

// The check's answer, and its line: none for true, the check's failure text for false.
void ExpectCheck(bool (*check)(const char*), const std::string& path, bool expected, const char* failure) {
  bool answer = !expected;
  const std::string printed = CapturedStdout([&] { answer = check(path.c_str()); });
  EXPECT_EQ(answer, expected);
  if (expected) {
    EXPECT_EQ(printed, "");
  } else {
    EXPECT_EQ(printed.rfind(failure, 0), 0u) << printed;
    EXPECT_GT(printed.size(), std::string(failure).size() + 1) << "the stream's message";
    EXPECT_EQ(printed.back(), '\n');
    EXPECT_EQ(printed.find('\n'), printed.size() - 1) << "one line";
  }
}

TEST_P(FileChecksTest, Readable) {
  ScratchDir dir;
  ExpectCheck(IsFileReadable, GetParam().make(dir), GetParam().readable, kNotReadable);
}

// The writable check leaves the folder as it found it: an existing file keeps every byte, and a
// file it had to create is gone again.
TEST_P(FileChecksTest, WritableChangesNothing) {
  ScratchDir dir;
  const std::string path = GetParam().make(dir);
  const std::set<std::string> names = dir.Names();
  const std::string bytes = FileBytes(path);
  ExpectCheck(IsFileWritable, path, GetParam().writable, kNotWritable);
  EXPECT_EQ(dir.Names(), names);
  EXPECT_EQ(FileBytes(path), bytes);
}

// The bytes this process has read through the system so far.
long BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string field;
  long bytes = -1;
  while (io >> field >> bytes) {
    if (field == "rchar:") return bytes;
  }
  return -1;
}

// The readable check of a long file without a newline reads only its start.
TEST(FileChecks, ReadableReadsOnlyTheStartOfALongFile) {
  ScratchDir dir;
  const std::string path = FileWith(dir, std::string(16 << 20, 'x'));
  const long before = BytesReadSoFar();
  ASSERT_GE(before, 0);
  ExpectCheck(IsFileReadable, path, true, kNotReadable);
  EXPECT_LT(BytesReadSoFar() - before, 1 << 20);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FileChecksTest,
    testing::Values(
        PathCase{"FileWithLines", [](const ScratchDir& d) { return FileWith(d, "index\nbytes\n"); }, true, true},
        PathCase{"FileWithoutNewline", [](const ScratchDir& d) { return FileWith(d, std::string("\0\1\2", 3)); },
                 true, true},
        PathCase{"EmptyFile", [](const ScratchDir& d) { return FileWith(d, ""); }, false, true},
        PathCase{"MissingFile", [](const ScratchDir& d) { return d.Path("missing"); }, false, true},
        PathCase{"Folder", [](const ScratchDir& d) { return d.Path(""); }, false, false},
        PathCase{"MissingFolder", [](const ScratchDir& d) { return d.Path("missing/file"); }, false, false},
        // A link is followed: to a file, as the file; to nothing, as a missing file, which the
        // check must not create at the end of the link.
        PathCase{"LinkToFile", [](const ScratchDir& d) { return LinkTo(d, FileWith(d, "index\n")); }, true, true},
        PathCase{"LinkToNothing", [](const ScratchDir& d) { return LinkTo(d, "missing"); }, false, true}),
    [](const testing::TestParamInfo<PathCase>& info) { return info.param.name; });

// A file that the check finds is not touched at all: not even its time of change moves.
TEST(FileChecks, WritableLeavesAnExistingFileUntouched) {
  ScratchDir dir;
  const std::string path = FileWith(dir, "a good index");
  const auto before = std::filesystem::last_write_time(path);
  ASSERT_TRUE(IsFileWritable(path.c_str()));
  EXPECT_EQ(std::filesystem::last_write_time(path), before);
  EXPECT_EQ(FileBytes(path), "a good index");
}

// The check of a missing path never makes a file there, not even for a moment: a file made and
// removed again could be one that another writer has just renamed into place.
TEST(FileChecks, WritableMakesNoFileAtAMissingPath) {
  ScratchDir dir;
  const int watch = inotify_init1(IN_NONBLOCK);
  if (watch < 0) GTEST_SKIP() << "no inotify instance to be had";
  if (inotify_add_watch(watch, dir.Path("").c_str(), IN_CREATE) < 0) {
    close(watch);
    GTEST_SKIP() << "no inotify watch to be had";
  }
  ASSERT_TRUE(IsFileWritable(dir.Path("index").c_str()));
  alignas(inotify_event) char events[4096];
  const ssize_t length = read(watch, events, sizeof(events));
  close(watch);
  for (ssize_t at = 0; at < length;) {
    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
    EXPECT_NE(std::string(event->len > 0 ? event->name : ""), "index");
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  EXPECT_EQ(dir.Names(), std::set<std::string>{});
}

}  // namespace
}  // namespace vexa
