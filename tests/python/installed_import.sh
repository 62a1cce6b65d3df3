#!/bin/sh
# The package as `cmake --install` puts it: installed into a fresh prefix, imported from there by
# the interpreter it was built for, from another folder, with the install folder on PYTHONPATH.
# Not run (77) when the folder is an absolute one outside the prefix (another interpreter's).
#
# usage: installed_import.sh CMAKE BUILD_DIR CONFIG PYTHON VERSION INSTALL_DIR
set -eu
cmake=$1 build=$2 config=$3 python=$4 version=$5 site=$6
case $site in
  /*) echo "the package installs into $site, outside any prefix: not installed here"; exit 77 ;;
esac
prefix=$(mktemp -d "${TMPDIR:-/tmp}/stirling_python_XXXXXX")
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" --config "$config" --component python \
  >"$prefix/install.log" || { cat "$prefix/install.log" >&2; exit 1; }
cd "$prefix"
PYTHONPATH="$prefix/$site" PYTHONDONTWRITEBYTECODE=1 "$python" -c "
import os, stirling
assert stirling.__file__ == '$prefix/$site/stirling/__init__.py', stirling.__file__
assert stirling.__version__ == '$version', stirling.__version__
for name in ('py.typed', '__init__.pyi', '_core.pyi'):
    assert os.path.exists(os.path.join(os.path.dirname(stirling.__file__), name)), name
w = stirling.path_integral([1.0, 2.0, 3.0, 4.0], [0.0, 1.0, 2.0, 3.0])
assert w.dtype.name == 'float64' and max(abs(w - [0.0, 1.5, 4.0, 7.5])) < 1e-14, w
"
