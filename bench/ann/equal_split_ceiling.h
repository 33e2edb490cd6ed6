#ifndef TARVO_BENCH_ANN_EQUAL_SPLIT_CEILING_H_
#define TARVO_BENCH_ANN_EQUAL_SPLIT_CEILING_H_

namespace tarvo_bench {

// How much faster a team of `threads` threads, each running one equal share of arithmetic that
// touches no memory, finishes than one thread running every share: the most a static split of
// perfectly even work gets on this machine, the yardstick for the searches' own static splits.
// The fastest of `rounds` runs of each counts, as in the thread table.
double EqualSplitCeiling(int threads, int rounds);

}  // namespace tarvo_bench

#endif  // TARVO_BENCH_ANN_EQUAL_SPLIT_CEILING_H_
