// The files of a replica: the index file (Save, Load) and the graph file (SaveGraph, LoadGraph).
#include <cstdio>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "engine/build/vector_table.h"
#include "engine/index/file_checks.h"
#include "engine/index/graph_file.h"
#include "engine/index/interrupted_call.h"
#include "engine/index/print_line.h"
#include "engine/index/replacing_file.h"
#include "engine/index/tarvo_impl.h"
#include "engine/search/graph/graph.h"

int TarvoImpl::Save(const char* path) const {
  if (!graphBuilt) {
    vexa::PrintLine("[ERROR] Graph has not been built; cannot save.");
    return -1;
  }
  if (!searcherBuilt) {
    vexa::PrintLine("[ERROR] Searcher has not been built; cannot save.");
    return -1;
  }
  if (!searcher || !IsFileWritable(path)) return -1;
  unsigned char* blob = nullptr;
  size_t length = 0;
  const int result = Serialize(blob, length);
  const std::unique_ptr<unsigned char[]> owned(blob);
  std::printf("DataLength:%zu\n", length);
  if (result != 0) return result;
  // A file already at path is replaced only by a complete new one.
  vexa::ReplacingFile file(path);
  file.Write(owned.get(), length);
  return file.Commit();
}

std::unique_ptr<vexa::SearcherBase> TarvoImpl::LoadFile(const char* path) const {
  std::ifstream file;
  vexa::OpenForReading(&file, path, std::ios::binary);
  file.seekg(0, std::ios::end);
  const std::streamoff end = file.tellg();
  if (!file || end < 0) return nullptr;
  file.seekg(0, std::ios::beg);
  size_t size = static_cast<size_t>(end);
  const std::unique_ptr<unsigned char[]> blob(new (std::nothrow) unsigned char[size]());
  if (!blob) return nullptr;
  // A read that ends early (an I/O error, or a file that shrank since its size was taken) is
  // refused: the bytes it did not get would be zeros, which the searcher's section takes.
  file.read(reinterpret_cast<char*>(blob.get()), end);
  if (file.gcount() != end) {
    vexa::PrintLine("[ERROR] Cannot read the index file " + std::string(path) +
                    ": the read failed or ended before its " + std::to_string(end) + " bytes.");
    return nullptr;
  }
  file.close();
  return LoadFromMem(blob.get(), &size);
}

int TarvoImpl::SaveGraph(const char* path) const {
  if (!graphBuilt) {
    vexa::PrintLine("[Warning] Graph has not been built or Index already exists. Save has nothing to do.");
    return -1;
  }
  if (searcherBuilt) {
    vexa::PrintLine("[ERROR] Cannot save graph after searcher has been built.");
    return -1;
  }
  const vexa::BuilderState* state = State();
  if (state == nullptr || !IsFileWritable(path)) return -1;
  GraphFileHeader header;
  header.dim = state->dim;
  header.quantLevel = state->quantLevel;
  header.chunks = state->chunks;
  header.metric = state->metric == "L2" ? 1 : 0;
  header.consecutiveLog = state->consecutiveLog;
  header.nb = state->nb;
  PrintGraphHeader(header);
  return vexa::Graph<int>::SaveToFile(state->graph, path, header);
}

std::unique_ptr<vexa::SearcherBase> TarvoImpl::LoadGraphFile(const char* path, int level) const {
  // A level no searcher is made for is refused before the file is read.
  if (level != -1 && !SearcherLevel(level)) return nullptr;
  if (State() == nullptr) return nullptr;
  // The file's graph and vectors go to a record of their own, which the searcher is built from.
  GraphFileHeader header;
  vexa::BuilderState loaded("L2", 0, 0);
  if (vexa::Graph<int>::LoadFromFile(loaded.graph, path, header) != 0) return nullptr;
  loaded.AdoptChunks(header.chunks, header.consecutiveLog, header.nb);
  loaded.dim = header.dim;
  loaded.metric = header.metric != 0 ? "L2" : "IP";
  PrintGraphHeader(header);
  // Add refuses vectors that hold a NaN or an infinity; a graph file holding one (written or
  // changed by other means) is refused the same way rather than searched with NaN distances.
  const int64_t bad = vexa::VectorTable(loaded.chunks, loaded.consecutiveLog, loaded.dim, vexa::DistanceFP32L2)
                          .FirstNonFinite(loaded.nb);
  if (bad >= 0) {
    vexa::PrintLine("[ERROR] Cannot load the graph: vector " + std::to_string(bad) +
                    " holds a value that is not finite.");
    return nullptr;
  }
  if (builder) {
    std::printf("[Pexo::LoadGraph] nb:%d, d:%d, consecutiveLog:%d\n", loaded.nb, loaded.dim, loaded.consecutiveLog);
  }
  // The graph read is needed no more: the searcher takes it over.
  return BuildSearcherOf(std::move(loaded), level != -1 ? level : header.quantLevel);
}
