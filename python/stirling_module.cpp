// The Python module `stirling`: the numerical routines on NumPy arrays, and the table reader and
// the study of the programs. float32 arrays run the 32-bit routines and give the programs' bits;
// float64 arrays run the 64-bit routines; any other input is converted to float64 first.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include <stirling/eqn_of_state_air.hpp>
#include <stirling/path.hpp>
#include <stirling/splines.hpp>

#include "programs/cycle.hpp"
#include "programs/cycle_program.hpp"

namespace py = pybind11;

namespace {

// An argument as a routine takes it: one-dimensional and C-contiguous, of one of the two widths.
// An array that is already so is used in place, not copied.
struct Argument {
  py::array array;
  bool wide;  // float64, else float32

  template <class Real>
  std::span<const Real> values() const {
    return {static_cast<const Real*>(array.data()), static_cast<std::size_t>(array.size())};
  }
};

Argument argument(const py::handle& object, const char* routine, const char* name) {
  py::array array = py::array::ensure(object);
  // Booleans, integers and floats convert to a width of their own; complex numbers, strings and
  // objects do not.
  const std::string kinds = "biuf";
  if (!array || kinds.find(array.dtype().kind()) == std::string::npos) {
    throw py::type_error(std::string(routine) + ": " + name + " is not an array of real numbers");
  }
  if (array.ndim() != 1) {
    throw py::value_error(std::string(routine) + ": " + name + " must be one-dimensional, not " +
                          std::to_string(array.ndim()) + "-dimensional");
  }
  if (array.dtype().is(py::dtype::of<float>())) {
    return {py::array_t<float, py::array::c_style>::ensure(array), false};
  }
  // float64 as it stands; integers, float16, long double and the rest converted to float64.
  py::array wide = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(array);
  if (!wide) throw py::type_error(std::string(routine) + ": " + name + " cannot be float64");
  return {wide, true};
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

// A routine of two arrays of one width: f32(x, y) or f64(x, y), run without the GIL.
template <class F32, class F64>
py::array two_arrays(const char* routine, const char* first, const char* second,
                     const py::handle& x, const py::handle& y, F32 f32, F64 f64) {
  const Argument a = argument(x, routine, first);
  const Argument b = argument(y, routine, second);
  if (a.wide != b.wide) {
    throw py::type_error(std::string(routine) + ": " + first + " and " + second +
                         " differ in width (float32 and float64); pass both as float32 for "
                         "the 32-bit routine or both as float64 for the 64-bit one");
  }
  if (a.wide) {
    std::vector<double> result;
    {
      const py::gil_scoped_release unlocked;
      result = f64(a.values<double>(), b.values<double>());
    }
    return as_array(std::move(result));
  }
  std::vector<float> result;
  {
    const py::gil_scoped_release unlocked;
    result = f32(a.values<float>(), b.values<float>());
  }
  return as_array(std::move(result));
}

// A float32 array as the programs hold their states: any input is rounded to float32 once.
std::vector<float> states(const py::handle& object, const char* name) {
  const auto array = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(object);
  if (!array) throw py::type_error(std::string("study: ") + name + " is not an array of numbers");
  if (array.ndim() != 1) {
    throw py::value_error(std::string("study: ") + name + " must be one-dimensional");
  }
  return {array.data(), array.data() + array.size()};
}

constexpr const char* widths =
    "float32 arrays run the 32-bit routines, the bits of the programs' reports (32-bit stored "
    "values, 64-bit arithmetic on widened values, rounding only where a value is stored); "
    "float64 arrays run the 64-bit routines, the same algorithm and order of operations with "
    "every stored value 64-bit; other input is converted to float64. Both arguments must have "
    "the same width (TypeError otherwise) and be one-dimensional (ValueError otherwise). The "
    "result is a new array of the same width.";

}  // namespace

using Routine32 = std::vector<float> (*)(std::span<const float>, std::span<const float>);
using Routine64 = std::vector<double> (*)(std::span<const double>, std::span<const double>);

// Binds a routine of two arrays in both widths under its name, with its docstring and the
// width rules.
void bind(py::module_& m, const char* name, const char* first, const char* second, Routine32 f32,
          Routine64 f64, const std::string& doc) {
  m.def(
      name,
      [=](const py::handle& x, const py::handle& y) {
        return two_arrays(name, first, second, x, y, f32, f64);
      },
      py::arg(first), py::arg(second), (doc + widths).c_str());
}

PYBIND11_MODULE(stirling, m) {
  m.doc() =
      "The work of a closed gas cycle: the ideal-gas law for air, the slopes and running "
      "integral of the not-a-knot cubic spline, and the running path integral of a db over the "
      "sample index, exact to the last bit, on NumPy arrays; and the table reader and the study "
      "of the programs stirling and stirling-plot.";
  m.attr("__version__") = STIRLING_VERSION;

  bind(m, "path_integral", "a", "b", stirling::path::path_integral,
       stirling::path::wide::path_integral,
       "path_integral(a, b)\n\nRunning integral of a db along the path of samples (a[k], b[k]), "
       "parametrised by the sample index 0, 1, ..., N-1 (exact for every N), so that neither need "
       "be monotonic: element k is the integral from sample 0 to sample k, and element 0 is 0. On "
       "a closed path the last element is the signed area enclosed in the (b, a) plane, positive "
       "when the path runs clockwise. N = len(a); b must hold at least N values (ValueError "
       "otherwise).\n\n");
  bind(m, "pressure", "t", "rho", stirling::equation_of_state::pressure,
       stirling::equation_of_state::wide::pressure,
       "pressure(t, rho)\n\nPressure of every state by the ideal-gas law for air, "
       "p = (rho t) R with R = 0.286 kJ/(kg K) at the width of the data: temperature in K and "
       "density in kg/m^3 give kPa. rho must hold at least len(t) values (ValueError "
       "otherwise).\n\n");
  bind(m, "spline_derivative", "x", "f", stirling::splines::spline_derivative,
       stirling::splines::wide::spline_derivative,
       "spline_derivative(x, f)\n\nSlopes at the knots x[k] of the cubic spline through "
       "(x[k], f[k]) with not-a-knot end conditions. The abscissae must be distinct but need not "
       "increase; coincident ones give infinities or NaNs as values. 2 points give the line, 3 "
       "the parabola, 1 the slope 0. f must hold at least len(x) values (ValueError "
       "otherwise).\n\n");
  bind(m, "spline_integral", "x", "f", stirling::splines::spline_integral,
       stirling::splines::wide::spline_integral,
       "spline_integral(x, f)\n\nRunning integral of the same spline from x[0] to every knot; "
       "element 0 is 0. Same arguments and limits as spline_derivative.\n\n");

  m.def(
      "read_table",
      [](const std::string& path) {
        cycle_program::States s;
        try {
          const py::gil_scoped_release unlocked;
          s = cycle_program::read_cycle(path);
        } catch (const std::system_error& e) {
          // The file could not be opened: OSError picks the subclass (FileNotFoundError...) by
          // errno.
          PyErr_SetObject(PyExc_OSError,
                          py::make_tuple(e.code().value(), e.code().message(), path).ptr());
          throw py::error_already_set();
        } catch (const std::runtime_error& e) {
          throw py::value_error(e.what());
        }
        return std::make_tuple(as_array(std::move(s.t)), as_array(std::move(s.rho)),
                               std::move(s.notices));
      },
      py::arg("path"),
      "read_table(path) -> (t, rho, notices)\n\nReads a cycle as the programs read "
      "stirling.dat: up to 100 rows of temperature (K) and density (kg/m^3) in free format, "
      "each number rounded once from its decimal text to float32. Returns the two columns as "
      "float32 arrays and the programs' notices about the file (where reading stopped early, an "
      "open path) as a list of lines. Raises OSError when the file cannot be opened and "
      "ValueError when it holds fewer than 4 states, with the programs' messages.");
  m.def(
      "study",
      [](const py::handle& t_object, const py::handle& rho_object) {
        const std::vector<float> t = states(t_object, "t");
        const std::vector<float> rho = states(rho_object, "rho");
        if (t.size() < 2 || rho.size() < t.size()) {
          throw py::value_error("study: t needs at least 2 states and rho as many as t");
        }
        cycle::Figures figures;
        {
          const py::gil_scoped_release unlocked;
          figures = cycle::figures(t, rho);
        }
        std::vector<std::tuple<int, float>> scan;
        for (const cycle::ShiftWork& shift : figures.scan)
          scan.emplace_back(shift.n, shift.w);
        return std::make_tuple(figures.work, scan);
      },
      py::arg("t"), py::arg("rho"),
      "study(t, rho) -> (work, scan)\n\nThe figures of the report of the program stirling, to "
      "the last bit: the specific work of the cycle in kJ/kg, and the scan, a list of (n, W) "
      "for n = -5..5, the work with the temperature profile rotated by n states against the "
      "density profile. t and rho are rounded to float32 first, as the programs store them.");
}
