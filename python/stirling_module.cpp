// stirling._core, the compiled half of the Python package `stirling`: the numerical routines on
// NumPy arrays of one width, float32 or float64, and the table reader and the study of the
// programs. The package's Python half decides what an argument means (promotion, shapes,
// lengths, finiteness) and hands this module one-dimensional contiguous arrays of one width;
// what is checked here is only what would otherwise read past an array or mix widths.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <stirling/eqn_of_state_air.hpp>
#include <stirling/path.hpp>
#include <stirling/splines.hpp>

#include "programs/cycle.hpp"
#include "programs/cycle_program.hpp"

namespace py = pybind11;

namespace {

// A one-dimensional C-contiguous array of Real, used in place.
template <class Real>
std::span<const Real> values(const py::array& array, const char* routine) {
  if (!py::isinstance<py::array_t<Real>>(array) || array.ndim() != 1 ||
      !(array.flags() & py::array::c_style) || !array.dtype().attr("isnative").cast<bool>()) {
    throw py::type_error(std::string(routine) +
                         ": the arrays must be one-dimensional, contiguous, native and of one "
                         "width");
  }
  return {static_cast<const Real*>(array.data()), static_cast<std::size_t>(array.size())};
}

// The vector handed to NumPy as the array's own memory, without a copy.
template <class Real>
py::array_t<Real> as_array(std::vector<Real>&& values) {
  auto owned = std::make_unique<std::vector<Real>>(std::move(values));
  const py::capsule release(owned.get(),
                            [](void* p) { delete static_cast<std::vector<Real>*>(p); });
  std::vector<Real>* v = owned.release();
  return py::array_t<Real>(static_cast<py::ssize_t>(v->size()), v->data(), release);
}

template <class Real>
using Routine = std::vector<Real> (*)(std::span<const Real>, std::span<const Real>);

// routine(x, y) at the width of x, run without the GIL.
template <class Real>
py::array run(const char* routine, Routine<Real> f, const py::array& x, const py::array& y) {
  const std::span<const Real> a = values<Real>(x, routine);
  const std::span<const Real> b = values<Real>(y, routine);
  std::vector<Real> result;
  {
    const py::gil_scoped_release unlocked;
    result = f(a, b);
  }
  return as_array(std::move(result));
}

// Binds a routine of two arrays under its name, in both widths: float32 arrays run the 32-bit
// routine, float64 arrays the 64-bit one.
void bind(py::module_& m, const char* name, Routine<float> f32, Routine<double> f64) {
  m.def(
      name,
      [=](const py::array& x, const py::array& y) {
        if (py::isinstance<py::array_t<float>>(x)) return run(name, f32, x, y);
        return run(name, f64, x, y);
      },
      py::arg("x"), py::arg("y"));
}

// The index of the first NaN or infinity of a one-dimensional contiguous array, -1 if none:
// a scan without the GIL and without a temporary array the size of the data.
template <class Real>
std::int64_t first_non_finite(std::span<const Real> v) {
  const py::gil_scoped_release unlocked;
  for (std::size_t k = 0; k < v.size(); ++k) {
    if (!std::isfinite(v[k])) return static_cast<std::int64_t>(k);
  }
  return -1;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled routines of the package stirling, on arrays of one width.";
  m.attr("__version__") = STIRLING_VERSION;
  m.attr("minimum_states") = cycle_program::minimum_states;
  m.attr("max_shift") = cycle::max_shift;

  bind(m, "path_integral", stirling::path::path_integral, stirling::path::wide::path_integral);
  bind(m, "pressure", stirling::equation_of_state::pressure,
       stirling::equation_of_state::wide::pressure);
  bind(m, "spline_derivative", stirling::splines::spline_derivative,
       stirling::splines::wide::spline_derivative);
  bind(m, "spline_integral", stirling::splines::spline_integral,
       stirling::splines::wide::spline_integral);

  m.def(
      "first_non_finite",
      [](const py::array& x) {
        if (py::isinstance<py::array_t<float>>(x)) {
          return first_non_finite(values<float>(x, "first_non_finite"));
        }
        return first_non_finite(values<double>(x, "first_non_finite"));
      },
      py::arg("x"));

  m.def(
      "read_table",
      [](const std::string& path) {
        cycle_program::States s;
        try {
          const py::gil_scoped_release unlocked;
          s = cycle_program::read_cycle(path);
        } catch (const std::system_error& e) {
          // OSError(errno, strerror, filename) picks the subclass (FileNotFoundError...) by
          // errno and sets .errno, .strerror and .filename.
          PyErr_SetObject(PyExc_OSError,
                          py::make_tuple(e.code().value(), e.code().message(), path).ptr());
          throw py::error_already_set();
        } catch (const std::runtime_error& e) {
          throw py::value_error(e.what());
        }
        return py::make_tuple(as_array(std::move(s.t)), as_array(std::move(s.rho)),
                              std::move(s.notices));
      },
      py::arg("path"));

  m.def(
      "study",
      [](const py::array& t_array, const py::array& rho_array) {
        const std::span<const float> t = values<float>(t_array, "study");
        const std::span<const float> rho = values<float>(rho_array, "study");
        if (t.size() < 2 || rho.size() < t.size()) {
          throw py::value_error("study: t needs at least 2 states and rho as many as t");
        }
        cycle::Figures figures;
        {
          const py::gil_scoped_release unlocked;
          figures = cycle::figures(t, rho);
        }
        std::vector<std::int64_t> shifts;
        std::vector<float> shift_work;
        for (const cycle::ShiftWork& shift : figures.scan) {
          shifts.push_back(shift.n);
          shift_work.push_back(shift.w);
        }
        return py::make_tuple(figures.work, as_array(std::move(shifts)),
                              as_array(std::move(shift_work)));
      },
      py::arg("t"), py::arg("rho"));
}
