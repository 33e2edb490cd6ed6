// The files of the facade: Save and Load of the index file, SaveGraph and LoadGraph of the graph
// file.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "engine/index/file_checks.h"
#include "engine/index/file_identity.h"
#include "engine/index/fork_safe.h"
#include "engine/index/print_line.h"
#include "engine/index/replica_walk.h"
#include "engine/index/tarvo.h"
#include "engine/index/tarvo_impl.h"

namespace {

// The longest path a file operation takes.
constexpr size_t kMaxPathLength = 199;

// Whether path is neither null nor empty nor longer than kMaxPathLength bytes; otherwise
// prints the text for what it is.
bool CheckPath(const char* path, const char* emptyText, const char* longText) {
  if (path == nullptr || path[0] == '\0') {
    vexa::PrintLine(emptyText);
    return false;
  }
  if (std::strlen(path) > kMaxPathLength) {
    vexa::PrintLine(longText);
    return false;
  }
  return true;
}

// Whether path names a file to write.
bool CheckSavingPath(const char* path) {
  return CheckPath(path, "[ERROR] Saving Path is null or empty.", "[ERROR] Saving Path is too long.");
}

// Whether path names a file to read: a path within the limits, of a file whose first line can be
// read.
bool CheckLoadingPath(const char* path) {
  return CheckPath(path, "[ERROR] Index path is null or empty.", "[ERROR] Loading Path is too long.") &&
         IsFileReadable(path);
}

// Reads the file at path into every replica of the mode with read(replica, path), or into none;
// in NUMA mode each replica reads it on its node and says so. When several replicas read it, a
// file that another writer replaced or rewrote meanwhile is refused: they could hold different
// indexes. (One reader reads one file, whatever happens to the path while it reads.)
template <typename Read>
int LoadEveryReplica(bool numa, TarvoImpl* impl, const vexa::Replicas& replicas, const char* path, Read read) {
  const FileIdentity before = IdentityOf(path);
  return vexa::LoadReplicas(
      numa, impl, replicas,
      [&](const TarvoImpl& replica, int i) {
        if (numa) vexa::PrintLine("Load on Node " + std::to_string(i));
        return read(replica, path);
      },
      [&] {
        if (!numa || replicas.size() < 2 || IdentityOf(path) == before) return true;
        vexa::PrintLine("[ERROR] The file changed while it was loaded.");
        return false;
      });
}

}  // namespace

int Tarvo::Save(const char* path) const {
  return vexa::RunForkSafe([&] {
    const bool numa = NUMA_ENABLED;  // once: another thread may change it meanwhile
    if (!CheckSavingPath(path)) return -1;
    if (First(numa) == nullptr) return vexa::ImplMissing();
    if (!numa) {
      if (impl->Save(path) != 0) {
        vexa::PrintLine("[ERROR] Try to serialize a invalid Index.");
        return -1;
      }
      return 0;
    }
    const int result = vexa::OnReplica0(impls, [&](const TarvoImpl& replica) {
      vexa::PrintLine("Save on Node 0");
      return replica.Save(path);
    });
    if (result != 0) {
      vexa::PrintLine("[ERROR] Try to save a invalid Index.");
      return -1;
    }
    vexa::PrintLine("Save done.");
    return 0;
  });
}

int Tarvo::Load(const char* path) {
  return vexa::RunForkSafe([&] {
    const bool numa = NUMA_ENABLED;  // once: another thread may change it meanwhile
    if (!CheckLoadingPath(path)) return -1;
    if (First(numa) == nullptr) return vexa::ImplMissing();
    const auto read = [](const TarvoImpl& replica, const char* file) { return replica.LoadFile(file); };
    if (LoadEveryReplica(numa, impl.get(), impls, path, read) != 0) {
      std::cout << "[ERROR] Try to load a invalid Index.\n";
      return -1;
    }
    TakeDataNum(numa);
    return 0;
  });
}

int Tarvo::SaveGraph(const char* path) const {
  return vexa::RunForkSafe([&] {
    const bool numa = NUMA_ENABLED;  // once: another thread may change it meanwhile
    if (!CheckSavingPath(path)) return -1;
    if (First(numa) == nullptr) return vexa::ImplMissing();
    const auto save = [&](const TarvoImpl& replica) { return replica.SaveGraph(path); };
    int result;
    if (numa) {
      result = vexa::OnReplica0(impls, [&](const TarvoImpl& replica) {
        vexa::PrintLine("Save Graph on Node 0");
        return save(replica);
      });
    } else {
      result = save(*impl);
    }
    if (result != 0) {
      vexa::PrintLine("[ERROR] Try to save graph for a invalid Index.");
      return -1;
    }
    vexa::PrintLine("Save Graph done.");
    return 0;
  });
}

int Tarvo::LoadGraph(const char* path, int level) {
  return vexa::RunForkSafe([&] {
    const bool numa = NUMA_ENABLED;  // once: another thread may change it meanwhile
    if (!CheckLoadingPath(path)) return -1;
    if (First(numa) == nullptr) return vexa::ImplMissing();
    const auto read = [level](const TarvoImpl& replica, const char* file) {
      return replica.LoadGraphFile(file, level);
    };
    if (LoadEveryReplica(numa, impl.get(), impls, path, read) != 0) {
      vexa::PrintLine("[ERROR] Try to load graph a invalid Index.");
      return -1;
    }
    TakeDataNum(numa);
    // Formatted without a heap block: the index is replaced, and the call succeeds.
    char line[48];
    std::snprintf(line, sizeof(line), "Load Graph done, tarvoDataNum: %d", tarvoDataNum);
    vexa::PrintLine(line);
    return 0;
  });
}
