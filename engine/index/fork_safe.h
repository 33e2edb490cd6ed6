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

}  // namespace vexa

#endif  // TARVO_ENGINE_INDEX_FORK_SAFE_H_
