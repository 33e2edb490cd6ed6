// The CPython extension module tarvo: the class Tarvo over one engine index, and the OpenMP
// team size of the calling thread.

#include <omp.h>
#include <pybind11/pybind11.h>

#include <string>
#include <utility>

#include "python/pytarvo.h"

namespace py = pybind11;

namespace {

// The object behind self. Tarvo.__new__ makes a Python object without one (its C++ storage is
// allocated on first use and never constructed): such an object is refused instead of being
// used. A method taken from the class (Tarvo.getDim(x)) is handed any object as self, which is
// read as a pybind11 instance only once it is a Tarvo.
pytarvo::Tarvo& Self(const py::object& self) {
  if (!py::isinstance<pytarvo::Tarvo>(self)) {
    throw py::type_error("self must be a tarvo.Tarvo, not " +
                         std::string(py::str(py::type::of(self).attr("__name__"))));
  }
  auto* instance = reinterpret_cast<py::detail::instance*>(self.ptr());
  py::detail::value_and_holder v_h = instance->get_value_and_holder();
  if (!v_h.holder_constructed()) {
    throw py::type_error("this tarvo.Tarvo was made by __new__ without __init__ and holds no index");
  }
  return *v_h.value_ptr<pytarvo::Tarvo>();
}

// A method of the class, bound so that it runs only on an object that __init__ has made.
template <typename R, typename... A>
auto Method(R (pytarvo::Tarvo::*method)(A...)) {
  return [method](const py::object& self, A... args) -> R {
    return (Self(self).*method)(std::forward<A>(args)...);
  };
}
template <typename R, typename... A>
auto Method(R (pytarvo::Tarvo::*method)(A...) const) {
  return [method](const py::object& self, A... args) -> R {
    return (Self(self).*method)(std::forward<A>(args)...);
  };
}

// An index is neither pickled nor copied. Without this as __reduce__ and __reduce_ex__, pickle's
// protocols 0 and 1 build the state through copyreg, which makes a bare pybind11_object, and
// pybind11 aborts the interpreter on that; copy.copy and protocol 2 and above raise the same
// TypeError as here. Save, serialize or saveGraph the index instead.
py::object RefusePickling(const py::object& /*self*/, const py::args& /*protocol*/) {
  throw py::type_error("cannot pickle 'tarvo.Tarvo' object: save or serialize it instead");
}

void DefineModule(py::module_& m) {
  m.doc() = "tarvo";
  m.def("set_num_threads", [](int num_threads) { omp_set_num_threads(num_threads); },
        py::arg("num_threads"));

  py::class_<pytarvo::Tarvo>(m, "Tarvo")
      .def(py::init<int, int, int, int, int, const std::string&, const std::string&,
                    const std::string&, bool, int>(),
           py::arg("K_features"), py::arg("R"), py::arg("L"), py::arg("A"),
           py::arg("graph_opt_iter") = 0, py::arg("metric") = "L2",
           py::arg("init_builder_type") = "RNNDescent", py::arg("index_type") = "SSG",
           py::arg("numa_enabled") = false, py::arg("numa_nodes_number") = 1)
      // Only a bool (or NumPy bool) opens the empty index: an int there is far likelier to be
      // the first two arguments of the other constructor than a wish to switch NUMA mode on.
      .def(py::init<bool, int>(), py::arg().noconvert(), py::arg())
      .def("add", Method(&pytarvo::Tarvo::Add), py::arg("n"), py::arg("input"),
           py::arg("consecutive") = 20, py::arg("reorder") = 0, py::arg("level") = 0)
      .def("search", Method(&pytarvo::Tarvo::Search), py::arg("n"), py::arg("query"), py::arg("k"),
           py::arg("distances"), py::arg("labels"), py::arg("num_threads"))
      .def("buildSearcher", Method(&pytarvo::Tarvo::BuildSearcher))
      .def("save", Method(&pytarvo::Tarvo::Save), py::arg("path"))
      .def("saveGraph", Method(&pytarvo::Tarvo::SaveGraph), py::arg("path"))
      .def("load", Method(&pytarvo::Tarvo::Load), py::arg("path"))
      .def("loadGraph", Method(&pytarvo::Tarvo::LoadGraph), py::arg("path"), py::arg("level") = -1)
      .def("serialize", Method(&pytarvo::Tarvo::Serialize))
      .def("deserialize", Method(&pytarvo::Tarvo::Deserialize), py::arg("data_arr"))
      .def("setEf", Method(&pytarvo::Tarvo::SetEf), py::arg("ef"))
      .def("setEarlyStoppingParams", Method(&pytarvo::Tarvo::SetEarlyStoppingParams),
           py::arg("adding_pref"), py::arg("patience"))
      .def("getNTotal", Method(&pytarvo::Tarvo::GetNTotal))
      .def("getDim", Method(&pytarvo::Tarvo::GetDim))
      .def("__reduce_ex__", &RefusePickling)
      .def("__reduce__", &RefusePickling);
}

}  // namespace

// Refuses an interpreter of another minor version than the one the module is compiled for.
PYBIND11_MODULE(tarvo, m) { DefineModule(m); }
