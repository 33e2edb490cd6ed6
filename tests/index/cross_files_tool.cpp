// Index files, blobs and graph files must mean the same on every machine, and a one-thread build
// must write the same bytes on every machine. This program builds one index per metric, code
// level and kind of graph on one thread, over vectors made by an integer generator (exactly the
// same floats everywhere), and writes for each <name>.graph, .index, .blob and .search (the labels
// and distances of a fixed set of queries).
//
//   cross_files_tool write <dir>
//   cross_files_tool check <from> <dir>
//     loads every file of <from>, searches it and compares the answers byte for byte with
//     <from>'s .search; then builds everything anew into <dir> and compares every file with
//     <from>'s. Prints one line per difference; exits with 1 if there was any.

#include <omp.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/index/tarvo.h"

namespace {

constexpr int kRows = 700;
constexpr int kQueries = 40;
constexpr int kK = 10;
constexpr int kDim = 37;  // not a multiple of any kernel width: every kernel runs its tail

struct Case {
  const char* metric;
  const char* index_type;
  const char* init;
  int graph_opt_iter;
  int reorder;
  int level;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const char* metric : {"L2", "IP"}) {
    for (int level = 0; level <= 3; ++level) {
      cases.push_back({metric, "SSG", "RNNDescent", 0, 0, level});
      cases.push_back({metric, "NSG", "NNDescent", 0, 1, level});
      cases.push_back({metric, "TSDG", "RNNDescent", 2, 0, level});
      cases.push_back({metric, "HNSW", "RNNDescent", 0, 1, level});
    }
  }
  return cases;
}

std::string Name(const Case& c) {
  return std::string(c.metric) + "_" + c.index_type + "_" + c.init + "_opt" + std::to_string(c.graph_opt_iter) +
         "_reorder" + std::to_string(c.reorder) + "_level" + std::to_string(c.level);
}

// Multiples of 1/512 in [-3.9, 3.9], shifted into seven groups along the first axis.
std::vector<float> Vectors(int rows, uint32_t seed) {
  std::vector<float> v(static_cast<size_t>(rows) * kDim);
  uint32_t s = seed;
  for (float& x : v) {
    s = s * 1664525u + 1013904223u;
    x = static_cast<float>(static_cast<int>((s >> 8) % 4001) - 2000) / 512.0f;
  }
  for (int i = 0; i < rows; ++i) v[static_cast<size_t>(i) * kDim] += static_cast<float>(i % 7 * 3);
  return v;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WriteFile(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out.flush());
}

// The labels, then the distances, of the queries searched on one thread at ef 48; empty when the
// search fails.
std::string Answers(Tarvo& index, const std::vector<float>& queries) {
  std::vector<float> distances(static_cast<size_t>(kQueries) * kK, -1.0f);
  std::vector<long> labels(static_cast<size_t>(kQueries) * kK, -1);
  if (index.SetEf(48) != 0 || index.Search(kQueries, queries.data(), kK, distances.data(), labels.data(), 1) != 0) {
    return {};
  }
  std::string bytes(reinterpret_cast<const char*>(labels.data()), labels.size() * sizeof(long));
  bytes.append(reinterpret_cast<const char*>(distances.data()), distances.size() * sizeof(float));
  return bytes;
}

// Builds the case and writes its four files into dir; false (with a line) on any failure.
bool Build(const Case& c, const std::vector<float>& vectors, const std::vector<float>& queries,
           const std::string& dir) {
  const std::string base = dir + "/" + Name(c);
  Tarvo index(kDim, 16, 40, 60, c.graph_opt_iter, c.metric, c.init, c.index_type);
  unsigned char* blob = nullptr;
  unsigned long blob_size = 0;
  const char* failed = nullptr;
  if (index.Add(kRows, vectors.data(), 6, c.reorder, c.level) != 0) {
    failed = "Add";
  } else if (index.SaveGraph((base + ".graph").c_str()) != 0) {
    failed = "SaveGraph";
  } else if (index.BuildSearcher() != 0) {
    failed = "BuildSearcher";
  } else if (index.Save((base + ".index").c_str()) != 0) {
    failed = "Save";
  } else if (index.Serialize(blob, blob_size) != 0) {
    failed = "Serialize";
  } else {
    const bool written = WriteFile(base + ".blob", blob, blob_size);
    delete[] blob;
    const std::string answers = Answers(index, queries);
    if (!written || answers.empty() || !WriteFile(base + ".search", answers.data(), answers.size())) {
      failed = "writing the blob or the answers";
    }
  }
  if (failed != nullptr) std::fprintf(stderr, "%s: %s failed\n", Name(c).c_str(), failed);
  return failed == nullptr;
}

bool Same(const std::string& name, const std::string& what, const std::string& got, const std::string& want) {
  if (got == want) return true;
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  std::fprintf(stderr, "%s: %s differs (%zu and %zu bytes, first difference at byte %zu)\n", name.c_str(),
               what.c_str(), got.size(), want.size(), at);
  return false;
}

// Loads the three files of the case from from, searches each and compares with from's answers.
bool LoadsAnswerAlike(const Case& c, const std::vector<float>& queries, const std::string& from) {
  const std::string base = from + "/" + Name(c);
  const std::string want = ReadFile(base + ".search");
  bool ok = true;
  {
    Tarvo index;
    ok &= index.Load((base + ".index").c_str()) == 0 &&
          Same(Name(c), "search of the loaded index file", Answers(index, queries), want);
  }
  {
    Tarvo index;
    const std::string blob = ReadFile(base + ".blob");
    const unsigned long size = blob.size();
    ok &= index.Deserialize(reinterpret_cast<const unsigned char*>(blob.data()), size) == 0 &&
          Same(Name(c), "search of the deserialized blob", Answers(index, queries), want);
  }
  {
    Tarvo index;
    ok &= index.LoadGraph((base + ".graph").c_str(), -1) == 0 &&
          Same(Name(c), "search of the loaded graph file", Answers(index, queries), want);
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!((mode == "write" && argc == 3) || (mode == "check" && argc == 4))) {
    std::fprintf(stderr, "usage: %s write <dir> | check <from> <dir>\n", argv[0]);
    return 2;
  }
  NUMA_ENABLED = false;
  omp_set_num_threads(1);  // one-thread builds are the deterministic ones
  const std::vector<float> vectors = Vectors(kRows, 12345);
  const std::vector<float> queries = Vectors(kQueries, 777);
  const std::string dir = argv[argc - 1];
  bool ok = true;
  for (const Case& c : Cases()) {
    if (mode == "check") ok &= LoadsAnswerAlike(c, queries, argv[2]);
    if (!Build(c, vectors, queries, dir)) {
      ok = false;
      continue;
    }
    if (mode == "check") {
      for (const char* extension : {".graph", ".index", ".blob", ".search"}) {
        ok &= Same(Name(c), std::string("rebuilt ") + extension, ReadFile(dir + "/" + Name(c) + extension),
                   ReadFile(std::string(argv[2]) + "/" + Name(c) + extension));
      }
    }
  }
  return ok ? 0 : 1;
}
