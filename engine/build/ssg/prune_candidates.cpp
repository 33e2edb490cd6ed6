#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/build/ssg/angle_rule.h"
#include "engine/build/ssg/first_occluder.h"
#include "engine/build/ssg/ssg.h"

namespace vexa {
namespace {

// How a kept candidate r decides on a farther candidate p.
enum class PruneRule {
  kAngle,    // "SSG": p is occluded when the angle r-q-p is below A
  kNearer,   // "NSG": p is occluded when r is nearer to p than q is
  kRelaxed,  // other types: occluded when r is much nearer to p; counts the milder occlusions
};

PruneRule RuleOf(const std::string& index_type) {
  if (index_type == "SSG") return PruneRule::kAngle;
  if (index_type == "NSG") return PruneRule::kNearer;
  return PruneRule::kRelaxed;
}

// Whether kept entry r occludes candidate p, djk being the distance between their vectors.
bool Occludes(PruneRule rule, const LinkEntry& r, const LinkEntry& p, float djk, float threshold) {
  if (r.id == p.id) return true;
  switch (rule) {
    case PruneRule::kAngle:
      return !(AngleCosine(r.distance, p.distance, djk) <= threshold);
    case PruneRule::kNearer:
      return !(djk >= p.distance);
    case PruneRule::kRelaxed:
      break;
  }
  return djk * 1.2f < p.distance;
}

// Whether an id occurs twice in pool; seen holds one mark per node, all 0 before and after.
bool HasRepeatedId(const std::vector<LinkEntry>& pool, std::vector<uint8_t>& seen) {
  bool repeated = false;
  for (const LinkEntry& e : pool) {
    repeated = repeated || seen[e.id] != 0;
    seen[e.id] = 1;
  }
  for (const LinkEntry& e : pool) seen[e.id] = 0;
  return repeated;
}

}  // namespace

int SSG::PoolAnchorCount() const {
  // An anchor costs a distance to every pool entry and saves one for each candidate it occludes.
  // On Fashion-MNIST the two nearest neighbours occlude four in five candidates under the NSG
  // rule; under the relaxed rule the first occludes 27 % and the second only 12 % more, and under
  // the angle rule too few to repay even one.
  switch (RuleOf(index_type)) {
    case PruneRule::kAngle:
      return 0;
    case PruneRule::kNearer:
      return PoolAnchors::kMax;
    case PruneRule::kRelaxed:
      break;
  }
  return 1;
}

void SSG::PruneCandidates(int q, const std::vector<LinkEntry>& pool, Graph<LinkEntry>& link, float threshold,
                          PruneScratch& scratch, const PoolAnchors* anchors) const {
  const VectorTable vectors = Vectors();
  const PruneRule rule = RuleOf(index_type);
  const size_t degree = static_cast<size_t>(R);
  std::vector<LinkEntry>& kept = scratch.kept;
  std::vector<LinkEntry>& pruned = scratch.pruned;
  std::vector<int>& occlusions = scratch.occlusionCount;
  std::vector<int>& order = scratch.order;
  kept.clear();
  pruned.clear();
  order.clear();
  if (rule == PruneRule::kRelaxed && occlusions.size() < static_cast<size_t>(nb)) {
    occlusions.assign(static_cast<size_t>(nb), 0);
    scratch.seen.assign(static_cast<size_t>(nb), 0);
  }
  // Whether p is occluded does not depend on the order in which the kept entries are tried, and
  // neither does what a candidate that stays kept counts under the relaxed rule (it meets them
  // all): the entry that occluded the last occluded candidate is tried first. An occluded
  // candidate's counts are dropped with it, except when its id comes again later in the pool;
  // a pool with a repeated id tries the kept entries in their own order under that rule.
  const bool inKeptOrder = rule == PruneRule::kRelaxed && HasRepeatedId(pool, scratch.seen);
  // An anchor decides only that a candidate is occluded, which does not depend on which kept
  // entry occludes it; the candidate's counts, dropped with it, are not needed. Under the
  // in-kept-order case they may be, so the anchors stay out of it.
  const int anchorCount = anchors != nullptr && !inKeptOrder ? anchors->count : 0;
  int anchorKept[PoolAnchors::kMax];  // each anchor's place in kept, -1 while it is not kept
  std::fill(anchorKept, anchorKept + PoolAnchors::kMax, -1);
  const auto keep = [&](const LinkEntry& e) {
    for (int a = 0; a < anchorCount; ++a) {
      if (anchors->ids[a] == e.id) anchorKept[a] = static_cast<int>(kept.size());
    }
    kept.push_back(e);
  };
  const auto anchorOccludes = [&](size_t i) {
    for (int a = 0; a < anchorCount; ++a) {
      if (anchorKept[a] >= 0 && Occludes(rule, kept[anchorKept[a]], pool[i], anchors->Distance(i, a), threshold)) {
        return true;
      }
    }
    return false;
  };

  const size_t skip = !pool.empty() && pool[0].id == q ? 1 : 0;
  if (pool.size() > skip) {
    keep(pool[skip]);
    order.push_back(0);
  }
  for (size_t i = skip + 1; i < pool.size(); ++i) {
    // Under the angle and NSG rules the row takes the first R kept entries and nothing is refilled
    // once R are kept, so the rest of the pool cannot change the row.
    if (rule != PruneRule::kRelaxed && kept.size() >= degree) break;
    const LinkEntry& p = pool[i];
    if (anchorOccludes(i)) {
      pruned.push_back(p);
      continue;
    }
    // The next candidate's row was last read while the pool was collected and has mostly left
    // the cache since; asking for it now overlaps its fetch with this candidate's distances.
    if (i + 1 < pool.size()) vectors.PrefetchRow(pool[i + 1].id);
    const int at = FirstOccluder(
        vectors, p.id, static_cast<int>(order.size()), [&](int k) { return kept[inKeptOrder ? k : order[k]]; },
        [&](const LinkEntry& r, float djk) {
          if (Occludes(rule, r, p, djk, threshold)) return true;
          if (rule == PruneRule::kRelaxed && p.distance > djk) ++occlusions[p.id];
          return false;
        });
    const bool occluded = at >= 0;
    if (occluded) {
      if (!inKeptOrder) std::rotate(order.begin(), order.begin() + at, order.begin() + at + 1);
      pruned.push_back(p);
    } else {
      order.push_back(static_cast<int>(kept.size()));
      keep(p);
    }
  }

  if (rule == PruneRule::kRelaxed) {
    std::sort(kept.begin(), kept.end(), [&occlusions](const LinkEntry& a, const LinkEntry& b) {
      const int countA = occlusions[a.id];
      const int countB = occlusions[b.id];
      return countA != countB ? countA < countB : a.distance < b.distance;
    });
  }

  LinkEntry* row = link.neighbors + static_cast<size_t>(q) * degree;
  size_t m = 0;
  for (; m < degree && m < kept.size(); ++m) row[m] = kept[m];
  for (size_t i = 0; m < degree && i < pruned.size(); ++i) row[m++] = pruned[i];
  for (; m < degree; ++m) row[m].id = -1;

  if (rule == PruneRule::kRelaxed) {
    for (const LinkEntry& e : kept) occlusions[e.id] = 0;
    for (const LinkEntry& e : pruned) occlusions[e.id] = 0;
  }
}

}  // namespace vexa
