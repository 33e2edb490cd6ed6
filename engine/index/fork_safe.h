#ifndef TARVO_ENGINE_INDEX_FORK_SAFE_H_
#define TARVO_ENGINE_INDEX_FORK_SAFE_H_

#include <functional>

namespace vexa {

// Runs call() where OpenMP teams can start and returns its result; what it throws is thrown here.
// That is the calling thread, except in a process made by fork() on the thread that called fork:
// GNU OpenMP keeps that thread's pool of workers across the fork without the workers, so a team
// started there would wait for them forever (a service that forks its workers after searching,
// Python's multiprocessing). That thread hands its calls to one thread of the new process, which
// makes a pool of its own, and waits for each; every other thread runs its calls itself.
int RunForkSafe(const std::function<int()>& call);

// The same for any callable, held by reference: a lambda that captures more than a std::function
// keeps in place would otherwise be copied into a heap block, and a call could fail for want of
// it before it starts. (A std::function argument takes the overload above.)
template <typename Call>
int RunForkSafe(const Call& call) {
  return RunForkSafe(std::function<int()>(std::cref(call)));
}

}  // namespace vexa

#endif  // TARVO_ENGINE_INDEX_FORK_SAFE_H_
