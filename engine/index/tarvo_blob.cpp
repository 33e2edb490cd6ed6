// Serialize and Deserialize of the facade: the index blob in memory.
#include <cstddef>
#include <string>

#include "engine/index/fork_safe.h"
#include "engine/index/print_line.h"
#include "engine/index/replica_walk.h"
#include "engine/index/tarvo.h"
#include "engine/index/tarvo_impl.h"

// Only the pointer is checked here; the replica's Serialize writes the new buffer and its length
// through the references. Without NUMA the lone replica is written and no done line follows; in
// NUMA mode only replica 0 is written, on its node, and its result alone decides.
int Tarvo::Serialize(unsigned char*& data, unsigned long& dataLength) const {
  return vexa::RunForkSafe([&] {
    const bool numa = NUMA_ENABLED;  // once: another thread may change it meanwhile
    // A pointer that already holds something is refused before any replica runs, so the caller's
    // pointer is never overwritten.
    if (data != nullptr) {
      vexa::PrintLine("[ERROR] Input pointer to Serialize must be a nullptr.");
      return -1;
    }
    if (First(numa) == nullptr) return vexa::ImplMissing();
    const auto serialize = [&](const TarvoImpl& replica) { return replica.Serialize(data, dataLength); };
    if (!numa) {
      if (serialize(*impl) != 0) {
        vexa::PrintLine("[ERROR] Try to serialize a invalid Index.");
        return -1;
      }
      return 0;
    }
    const int result = vexa::OnReplica0(impls, [&](const TarvoImpl& replica) {
      vexa::PrintLine("Serialize on Node 0");
      return serialize(replica);
    });
    if (result != 0) {
      vexa::PrintLine("[ERROR] Try to serialize a invalid Index.");
      return -1;
    }
    vexa::PrintLine("Serialize done.");
    return 0;
  });
}

int Tarvo::Deserialize(const unsigned char* data, const unsigned long& dataLength) {
  return vexa::RunForkSafe([&] {
    const bool numa = NUMA_ENABLED;  // once: another thread may change it meanwhile
    if (data == nullptr) {
      vexa::PrintLine("[ERROR] Input pointer to Deserialize is a nullptr.");
      return -1;
    }
    if (dataLength == 0) {
      vexa::PrintLine("[ERROR] Input dataLength to Deserialize is 0.");
      return -1;
    }
    if (First(numa) == nullptr) return vexa::ImplMissing();
    // Each replica gets its own size_t copy of dataLength, since LoadFromMem takes the length by
    // pointer; one replica's read cannot change the length the next is given.
    const auto read = [&](const TarvoImpl& replica, int i) {
      if (numa) vexa::PrintLine("Deserialize on Node " + std::to_string(i));
      size_t length = dataLength;
      return replica.LoadFromMem(data, &length);
    };
    // The check between replicas always passes: a blob in memory cannot change under the reads the
    // way a file can.
    if (vexa::LoadReplicas(numa, impl.get(), impls, read, [] { return true; }) != 0) {
      vexa::PrintLine(numa ? "[ERROR] Try to load a invalid Index." : "[ERROR] Try to deserialize a invalid Index.");
      return -1;
    }
    TakeDataNum(numa);
    vexa::PrintLine("Serialize done.");
    return 0;
  });
}
