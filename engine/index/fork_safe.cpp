#include "engine/index/fork_safe.h"

#include <omp.h>
#include <pthread.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/index/print_line.h"

namespace vexa {
namespace {

// Set in a new process on the thread that called fork, the only thread the process starts with.
thread_local bool forkedOnThisThread = false;

// A thread that runs, one at a time, the calls that the thread which called fork hands it.
class ForkHost {
 public:
  ForkHost() : thread_([this] { Serve(); }) { thread_.detach(); }
  ForkHost(const ForkHost&) = delete;
  ForkHost& operator=(const ForkHost&) = delete;

  // Runs task on the host thread and waits until it has run.
  void Run(const std::function<void()>& task) {
    std::unique_lock<std::mutex> lock(mutex_);
    task_ = &task;
    done_ = false;
    wake_.notify_one();
    finished_.wait(lock, [this] { return done_; });
  }

 private:
  void Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return task_ != nullptr; });
      const std::function<void()>* task = task_;
      lock.unlock();
      (*task)();
      lock.lock();
      task_ = nullptr;
      done_ = true;
      finished_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  const std::function<void()>* task_ = nullptr;
  bool done_ = false;
  std::thread thread_;  // last: it starts serving once the members above exist
};

// The host of this process, made on first need and kept until the process ends (its thread never
// returns). Only the thread that called fork reads or writes it, so it needs no lock.
ForkHost* host = nullptr;

// The host of the parent, if it had one, has no thread here: the child makes its own.
void AfterForkInChild() {
  forkedOnThisThread = true;
  host = nullptr;
}

const int afterForkRegistered = pthread_atfork(nullptr, nullptr, AfterForkInChild);

}  // namespace

int RunForkSafe(const std::function<int()>& call) {
  static_cast<void>(afterForkRegistered);
  if (!forkedOnThisThread) return call();
  if (host == nullptr) {
    // Without the host no call can run here: a team would wait for threads that do not exist.
    // A process that may start no thread (its thread limit reached) is refused like any call that
    // cannot run, and a later call tries again.
    try {
      host = new ForkHost();
    } catch (const std::system_error&) {
      PrintLine("[ERROR] No thread could be started to run this call in a forked process.");
      return -1;
    }
  }
  int result = 0;
  std::exception_ptr failure;
  // The host works with the caller's team size (omp_set_num_threads, the module's
  // set_num_threads, set on the caller before or after the fork), not its own default.
  const int team = omp_get_max_threads();
  host->Run([&] {
    try {
      omp_set_num_threads(team);
      result = call();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  if (failure) std::rethrow_exception(failure);
  return result;
}

}  // namespace vexa
