// A process made by fork() after the index ran OpenMP teams: the thread that called fork, whose
// copied pool of workers has no threads behind it, still adds, builds, loads and searches with
// teams, in its children's children too, and what a call throws reaches the caller. The race
// checker cannot follow threads started after a fork of a process with threads, so its build
// skips these.

#include <gtest/gtest.h>
#include <omp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/index/index_test_support.h"
#include "tests/support/omp_threads.h"
#include "tests/support/scratch_dir.h"

namespace tarvo_test {
namespace {

constexpr int kK = 10;
constexpr int kTeam = 4;

// Runs body in a child made by fork() on this thread and gives its exit code: body's result, 99
// when it threw, -1 when the child was still running after two minutes (a team that waits for
// workers that do not exist never ends) and was killed.
int InChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    int code = 99;
    try {
      code = body();
    } catch (...) {
    }
    _exit(code);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

class TarvoFork : public IndexTest {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the race checker stops a forked process that starts threads";
#endif
  }
};

// Forks of a thread that keeps a pool of OpenMP workers: a team of several threads ran on it.
class TarvoForkAfterTeams : public TarvoFork {
 protected:
  void SetUp() override {
    TarvoFork::SetUp();
    if (IsSkipped()) return;
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one hardware thread makes no team";
    // qemu-user, which runs the other processor's build of these tests (and tells them so), stops
    // a forked child of a process with threads that starts a thread.
    if (std::getenv("TARVO_UNDER_EMULATOR") != nullptr) GTEST_SKIP() << "the emulator cannot run these forks";
  }
};

TEST_F(TarvoForkAfterTeams, TheForkingThreadStillRunsTeams) {
  const int team = std::min<int>(kTeam, static_cast<int>(std::thread::hardware_concurrency()));
  const OmpThreads threads(team);
  IndexParams params;
  params.index_type = "HNSW";
  const std::unique_ptr<Tarvo> index = MakeReadyIndex(params, 1);
  const Answers expected = SearchAll(*index, Queries(), kK, team);  // this thread now keeps a pool
  const std::vector<unsigned char> blob = BlobOf(*index);

  // Each check gives 0 when it holds; the child's exit code tells which failed.
  const auto checks = [&]() -> int {
    if (!(SearchAll(*index, Queries(), kK, team) == expected)) return 1;
    const std::unique_ptr<Tarvo> loaded = MakeEmptyIndex();
    int rc = -1;
    vexa::CapturedLines([&] { rc = loaded->Deserialize(blob.data(), blob.size()); });
    if (rc != 0 || !(SearchAll(*loaded, Queries(), kK, team) == expected)) return 2;
    for (const char* type : {"SSG", "HNSW"}) {
      IndexParams fresh;
      fresh.index_type = type;
      const std::unique_ptr<Tarvo> built = MakeReadyIndex(fresh, 0);
      if (built->GetNTotal() != SmallData().n) return 3;
      SearchAll(*built, Queries(), kK, team);
    }
    // A searcher that throws: the throw reaches the caller of Search.
    const std::unique_ptr<Tarvo> failing = MakeReadyIndex(IndexParams{});
    TarvoTestAccess::Replica(*failing, 0).searcher = std::make_unique<FailingSearcher>();
    std::vector<float> lost(static_cast<size_t>(SmallData().dim), 5.0f);
    Answers answers(1, 1);
    try {
      failing->Search(1, lost.data(), 1, answers.distances.data(), answers.labels.data(), 1);
      return 4;
    } catch (const std::runtime_error&) {
    }
    return 0;
  };
  EXPECT_EQ(InChild([&] { return checks() + (::testing::Test::HasFailure() ? 10 : 0); }), 0);
  // The child's child, forked on the same thread after that thread had handed calls on.
  EXPECT_EQ(InChild([&] {
              if (checks() != 0) return 20;
              return InChild([&] { return checks() + (::testing::Test::HasFailure() ? 10 : 0); });
            }),
            0);
}

// The team size set on the thread that called fork, before the fork or in the child, is the size
// of the teams that its calls start (they run on another thread).
TEST_F(TarvoForkAfterTeams, TheForkingThreadsTeamSizeHolds) {
  if (std::thread::hardware_concurrency() < 3) GTEST_SKIP() << "a team of two is the default here";
  const OmpThreads threads(3);
  const std::unique_ptr<Tarvo> index = MakeReadyIndex(IndexParams{});
  SearchAll(*index, Queries(), kK, 3);  // this thread now keeps a pool
  // In the child: this thread, the thread that runs its calls and the team's other threads.
  const auto buildsWithTeamOf = [](int team) {
    return [team] {
      omp_set_num_threads(team);
      IndexParams params;
      params.index_type = "HNSW";
      MakeReadyIndex(params, 1);
      return ProcessThreads() == static_cast<size_t>(team) + 1 ? 0 : 1;
    };
  };
  for (int team : {1, 2}) EXPECT_EQ(InChild(buildsWithTeamOf(team)), 0) << "team of " << team;
}

// In NUMA mode every load starts a team before it walks the replicas: in a child forked on a
// thread that keeps a pool of workers, each load (blob, index file, graph file) still returns.
TEST_F(TarvoForkAfterTeams, TheForkingThreadsLoadsRunTeams) {
  NUMA_ENABLED = true;
  const OmpThreads threads(2);
  const std::unique_ptr<Tarvo> index = MakeReadyIndex(IndexParams{});  // this thread now keeps a pool
  const std::vector<unsigned char> blob = BlobOf(*index);
  vexa::ScratchDir dir;
  const std::string file = dir.Path("index");
  const std::string graph = dir.Path("graph");
  const std::unique_ptr<Tarvo> unbuilt = MakeGraphIndex(IndexParams{});
  vexa::CapturedLines([&] {
    ASSERT_EQ(index->Save(file.c_str()), 0);
    ASSERT_EQ(unbuilt->SaveGraph(graph.c_str()), 0);
  });
  const std::function<int(Tarvo&)> loads[] = {
      [&](Tarvo& loaded) { return loaded.Deserialize(blob.data(), blob.size()); },
      [&](Tarvo& loaded) { return loaded.Load(file.c_str()); },
      [&](Tarvo& loaded) { return loaded.LoadGraph(graph.c_str(), -1); },
  };
  // Each load answers in the child as it does here.
  const auto loadAndSearch = [&](size_t i, Answers* answers) {
    const std::unique_ptr<Tarvo> loaded = MakeEmptyIndex();
    int rc = -1;
    vexa::CapturedLines([&] { rc = loads[i](*loaded); });
    if (rc == 0) *answers = SearchAll(*loaded, Queries(), kK);
    return rc;
  };
  for (size_t i = 0; i < std::size(loads); ++i) {
    Answers expected(Queries().n, kK);
    ASSERT_EQ(loadAndSearch(i, &expected), 0) << "load " << i;
    EXPECT_EQ(InChild([&] {
                Answers answers(Queries().n, kK);
                return loadAndSearch(i, &answers) == 0 && answers == expected ? 0 : 1;
              }),
              0)
        << "load " << i;
  }
}

// A forked process that may start no thread has its calls refused, and runs them once it may.
TEST_F(TarvoFork, ACallWithoutAThreadToRunItIsRefused) {
  const std::unique_ptr<Tarvo> index = MakeReadyIndex(IndexParams{});
  const Answers expected = SearchAll(*index, Queries(), kK);
  EXPECT_EQ(InChild([&] {
              // The superuser is not held to the thread limit: the child gives that up first.
              if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 5;
              rlimit limit{};
              if (getrlimit(RLIMIT_NPROC, &limit) != 0) return 6;
              const rlim_t allowed = limit.rlim_cur;
              limit.rlim_cur = 0;
              if (setrlimit(RLIMIT_NPROC, &limit) != 0) return 6;
              Answers answers(Queries().n, kK);
              int result = 0;
              const std::vector<std::string> refusals = Refusals([&] {
                result = index->Search(Queries().n, Queries().values.data(), kK, answers.distances.data(),
                                       answers.labels.data(), 1);
              });
              if (result != -1 || refusals.size() != 1) return 1;
              limit.rlim_cur = allowed;
              if (setrlimit(RLIMIT_NPROC, &limit) != 0) return 6;
              return SearchAll(*index, Queries(), kK) == expected ? 0 : 2;
            }),
            0);
}

}  // namespace
}  // namespace tarvo_test
