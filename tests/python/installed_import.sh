#!/bin/sh
# The module as a user gets it: installed into a fresh prefix, imported from there by the
# interpreter it was built for, with the prefix's dist-packages folder on PYTHONPATH.
#
# usage: installed_import.sh CMAKE BUILD_DIR CONFIG PYTHON VERSION
set -eu
cmake=$1 build=$2 config=$3 python=$4 version=$5
prefix=$(mktemp -d "${TMPDIR:-/tmp}/stirling_python_XXXXXX")
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" --config "$config" >"$prefix/install.log" ||
  { cat "$prefix/install.log" >&2; exit 1; }
cd "$prefix"
PYTHONPATH="$prefix/lib/python3/dist-packages" PYTHONDONTWRITEBYTECODE=1 "$python" -c "
import stirling, sys
assert stirling.__file__.startswith('$prefix/lib/python3/dist-packages/'), stirling.__file__
assert stirling.__version__ == '$version', stirling.__version__
w = stirling.path_integral([1.0, 2.0, 3.0, 4.0], [0.0, 1.0, 2.0, 3.0])
assert w.dtype.name == 'float64' and max(abs(w - [0.0, 1.5, 4.0, 7.5])) < 1e-14, w
"
