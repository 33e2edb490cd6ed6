#include "python/pytarvo.h"

#include <pthread.h>

#include <cstdio>
#include <limits>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <unordered_set>

#include "engine/index/numa_api.h"

namespace py = pybind11;

namespace pytarvo {
namespace {

// Aligned too: the engine reads whole floats through the rows (add uses them in place), so NumPy
// copies a view at an odd byte offset.
using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast |
                                          py::detail::npy_api::NPY_ARRAY_ALIGNED_>;

static_assert(sizeof(long) == sizeof(int64_t), "the engine's labels are 64-bit longs");

// Held shared by every search of every object while it runs without the interpreter lock, and
// alone by the constructors, which write the process-wide NUMA settings that every search reads
// (a search that saw two modes would check the query against one and read it in the other).
std::shared_mutex numaSettings;

// The search locks of the live objects. Read and changed only with the interpreter lock held (by
// the constructors, the destructor and the handler below, which os.fork runs holding it).
std::unordered_set<std::shared_mutex*> liveSearchLocks;

// A process forked while other threads searched has none of those threads, but their shared
// holds of numaSettings and of the searched object's lock come along: its first constructor, and
// its first change of that object, would wait for them forever. The child starts with every lock
// free; the indexes the searches read are as they were, since a search changes nothing in them.
void FreeLocksInChild() {
  new (&numaSettings) std::shared_mutex();
  for (std::shared_mutex* lock : liveSearchLocks) new (lock) std::shared_mutex();
}

const int childHandlerRegistered = pthread_atfork(nullptr, nullptr, FreeLocksInChild);

// Every constructor writes the two process-wide NUMA settings before it makes its engine. With
// no node, a NUMA-mode index would hold no replica and refuse everything it is asked, so such a
// count is refused before anything changes. On a machine without NUMA support the mode stays off:
// the engine's constructor would turn it off again at once, and meanwhile every index that other
// threads use would find itself in the wrong mode and refuse their calls.
void SetNuma(bool enabled, int nodes) {
  if (nodes < 1) {
    throw py::value_error("numa_nodes_number must be at least 1, not " + std::to_string(nodes));
  }
  NUMA_ENABLED = enabled && vexa::Numa().available() != -1;
  num_numa_nodes = nodes;
}

std::string ShapeText(const py::array& a) {
  std::string text = "(";
  for (py::ssize_t i = 0; i < a.ndim(); ++i) {
    text += (i ? ", " : "") + std::to_string(a.shape(i));
  }
  return text + (a.ndim() == 1 ? ",)" : ")");
}

// The engine writes its results through the caller's own memory, so an output must already be
// an ndarray of exactly the element type and layout that it writes; a converted copy would
// swallow the results.
template <typename T>
py::array_t<T, py::array::c_style> OutputArray(const py::object& object, const char* name,
                                               const char* dtype) {
  if (!py::isinstance<py::array_t<T, py::array::c_style>>(object)) {
    throw py::type_error(std::string(name) + " must be a C-contiguous numpy." + dtype +
                         " ndarray, which search fills in place");
  }
  auto array = py::reinterpret_borrow<py::array_t<T, py::array::c_style>>(object);
  // A view at an odd byte offset (np.frombuffer with an offset) is contiguous but not aligned,
  // and the engine stores whole values through it.
  if (!(array.flags() & py::detail::npy_api::NPY_ARRAY_ALIGNED_)) {
    throw py::type_error(std::string(name) + " must be aligned to its element size, which " +
                         "a view at an odd byte offset is not");
  }
  return array;
}

// The engine reads nq rows of dim floats from the query: its rows must be that long.
void CheckQuery(const FloatArray& query, py::ssize_t nq, int dim) {
  if (dim < 1) return;  // no searcher: the engine refuses without reading
  const py::ssize_t columns = query.shape(query.ndim() - 1);
  if (columns != dim || query.size() < nq * dim ||
      nq > std::numeric_limits<int>::max()) {
    throw py::value_error("query of shape " + ShapeText(query) + " does not hold " +
                          std::to_string(nq) + " rows of the index dimension " +
                          std::to_string(dim));
  }
}

// The engine writes k results of each of nq queries into each output.
void CheckOutput(py::ssize_t size, const char* name, py::ssize_t nq, int k) {
  if (size < nq * k) {
    throw py::value_error(std::string(name) + " holds " + std::to_string(size) + " values; " +
                          std::to_string(nq) + " queries with k = " + std::to_string(k) +
                          " need " + std::to_string(nq * k));
  }
}

// The engine takes paths as C strings, which end at the first null byte: a path with one inside
// would name another file. Refused as Python's own file functions refuse it.
const char* PathText(const std::string& path) {
  if (path.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
  return path.c_str();
}

}  // namespace

Tarvo::Tarvo(int K_features, int R, int L, int A, int graph_opt_iter, const std::string& metric,
             const std::string& init_builder_type, const std::string& index_type,
             bool numa_enabled, int numa_nodes_number) {
  static_cast<void>(childHandlerRegistered);
  const std::unique_lock<std::shared_mutex> settingNuma(numaSettings);
  SetNuma(numa_enabled, numa_nodes_number);
  engine = std::make_unique<::Tarvo>(K_features, R, L, A, graph_opt_iter, metric,
                                     init_builder_type, index_type);
  liveSearchLocks.insert(&searches);
}

Tarvo::Tarvo(bool numa_enabled, int numa_nodes_number) {
  const std::unique_lock<std::shared_mutex> settingNuma(numaSettings);
  SetNuma(numa_enabled, numa_nodes_number);
  engine = std::make_unique<::Tarvo>();
  liveSearchLocks.insert(&searches);
}

Tarvo::~Tarvo() { liveSearchLocks.erase(&searches); }

int Tarvo::Add(int n, const py::object& input, int consecutive, int reorder, int level) {
  if (!engine) return -1;
  const FloatArray vectors(input);
  const float* x = vectors.data(0);
  const py::ssize_t dim = engine->GetDim();
  if (n >= 1 && dim >= 1) {
    // A flat array holds rows of any length; a matrix's rows must be the index's, or the engine
    // would index a reinterpreted buffer.
    if (vectors.ndim() >= 2 && vectors.shape(vectors.ndim() - 1) != dim) {
      throw py::value_error("input of shape " + ShapeText(vectors) +
                            " does not hold rows of the index dimension " + std::to_string(dim));
    }
    if (vectors.size() < n * dim) {
      throw py::value_error("input holds " + std::to_string(vectors.size()) + " values; n = " +
                            std::to_string(n) + " rows of dimension " + std::to_string(dim) +
                            " need " + std::to_string(n * dim));
    }
  }
  // The first replica takes the size of its graph only when it builds one. A refused add whose
  // first replica built nothing (a refused argument, rows, a second add) left nothing reading the
  // array; in NUMA mode the replicas before the one that failed keep graphs over it.
  const int sizeBefore = engine->GetNTotal();
  addInputs.push_back(vectors);
  const int result = Changing([&] { return engine->Add(n, x, consecutive, reorder, level); });
  if (result != 0 && engine->GetNTotal() == sizeBefore) addInputs.pop_back();
  return result;
}

int Tarvo::Search(size_t /*n*/, const py::object& query, int k, const py::object& distances,
                  const py::object& labels, int num_threads) {
  if (!engine) return -1;
  const FloatArray queries(query);
  auto labelsOut = OutputArray<int64_t>(labels, "labels", "int64");
  auto distancesOut = OutputArray<float>(distances, "distances", "float32");

  const auto searchUnlocked = [&]() -> int {
    // Released before the interpreter lock is taken back: a constructor and a call that changes
    // the index wait for these locks while they hold the interpreter lock.
    const std::shared_lock<std::shared_mutex> numaSettled(numaSettings);
    const std::shared_lock<std::shared_mutex> searching(searches);
    const int dim = engine->GetDim();
    const py::ssize_t ndim = queries.ndim();
    if (ndim != 1 && ndim != 2) {
      std::printf("Input vector data wrong shape. Number of dimensions %ld. "
                  "Data must be a 1D or 2D array.\n",
                  static_cast<long>(ndim));
    }
    const py::ssize_t nq = ndim == 2 ? queries.shape(0) : 1;
    const float* x = queries.data(0);
    float* distancesData = distancesOut.mutable_data();
    int64_t* labelsData = labelsOut.mutable_data();
    CheckQuery(queries, nq, dim);
    CheckOutput(distancesOut.size(), "distances", nq, k);
    CheckOutput(labelsOut.size(), "labels", nq, k);
    return engine->Search(static_cast<int>(nq), x, k, distancesData,
                          reinterpret_cast<long*>(labelsData), num_threads);
  };
  // The interpreter lock is taken back by a plain call rather than by a destructor (as
  // py::gil_scoped_release would): an interpreter that is ending stops a daemon thread there by
  // unwinding its stack, and unwinding out of a destructor, which may not throw, aborts the
  // process.
  PyThreadState* const state = PyEval_SaveThread();
  int result = -1;
  try {
    result = searchUnlocked();
  } catch (...) {
    PyEval_RestoreThread(state);
    throw;
  }
  PyEval_RestoreThread(state);
  return result;
}

int Tarvo::BuildSearcher() {
  if (!engine) return -1;
  const int result = Changing([&] { return engine->BuildSearcher(); });
  if (result == 0) ReleaseAddInputs();
  return result;
}

int Tarvo::Save(const std::string& path) const { return engine ? engine->Save(PathText(path)) : -1; }

int Tarvo::SaveGraph(const std::string& path) const {
  return engine ? engine->SaveGraph(PathText(path)) : -1;
}

int Tarvo::Load(const std::string& path) {
  if (!engine) return -1;
  const char* file = PathText(path);
  return ReplacedIndex(Changing([&] { return engine->Load(file); }));
}

int Tarvo::LoadGraph(const std::string& path, int level) {
  if (!engine) return -1;
  const char* file = PathText(path);
  return ReplacedIndex(Changing([&] { return engine->LoadGraph(file, level); }));
}

int Tarvo::ReplacedIndex(int result) {
  if (result == 0) ReleaseAddInputs();
  return result;
}

void Tarvo::ReleaseAddInputs() {
  std::vector<py::array_t<float>> released;
  released.swap(addInputs);
}

py::array_t<uint8_t> Tarvo::Serialize() const {
  unsigned char* data = nullptr;
  unsigned long dataLength = 0;
  if (engine) engine->Serialize(data, dataLength);
  if (data == nullptr) return py::array_t<uint8_t>(0);
  std::unique_ptr<unsigned char[]> blob(data);
  py::capsule owner(data, [](void* p) { delete[] static_cast<unsigned char*>(p); });
  blob.release();
  return py::array_t<uint8_t>({static_cast<py::ssize_t>(dataLength)}, {py::ssize_t{1}}, data,
                              owner);
}

int Tarvo::Deserialize(const py::object& object) {
  // Converted here rather than by the argument matching, whose refusal would quote the whole
  // object: a blob read from a file as bytes, hundreds of megabytes of them.
  const BlobArray data_arr = BlobArray::ensure(object);
  if (!data_arr) {
    throw py::type_error("deserialize() takes the blob as an array of uint8, not " +
                         std::string(py::str(py::type::of(object).attr("__name__"))) +
                         " (np.frombuffer(data, np.uint8) makes one of bytes)");
  }
  if (!engine) return -1;
  const unsigned long dataLength = static_cast<unsigned long>(data_arr.size());
  return ReplacedIndex(Changing([&] { return engine->Deserialize(data_arr.data(), dataLength); }));
}

int Tarvo::SetEf(int ef) {
  if (!engine) return -1;
  return Changing([&] { return engine->SetEf(ef); });
}

int Tarvo::SetEarlyStoppingParams(int adding_pref, int patience) {
  if (!engine) return -1;
  return Changing([&] { return engine->SetEarlyStoppingParams(adding_pref, patience); });
}

int Tarvo::GetNTotal() const { return engine ? engine->GetNTotal() : -1; }

int Tarvo::GetDim() const { return engine ? engine->GetDim() : -1; }

}  // namespace pytarvo
