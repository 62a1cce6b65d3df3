#!/bin/sh
# The package as a Python user installs it, from a copy of the source tree in a temporary folder
# (nothing is written into the tree), into a fresh virtual environment that sees the system's
# packages (NumPy, pytest), offline; then imported, and the Python tests run against it, from
# another folder.
#   pip:  pip install --no-build-isolation SOURCE
#   dist: python3 -m build --no-isolation (an sdist, and a wheel built from that sdist), then
#         pip install of the wheel
# Not run (77) when the interpreter lacks venv, pip or build (Debian: python3-venv, python3-pip,
# python3-build).
#
# usage: package_test.sh pip|dist PYTHON SOURCE_DIR VERSION
set -eu
unset PYTHONPATH
mode=$1 python=$2 source=$3 version=$4
modules="venv pip"
[ "$mode" = dist ] && modules="$modules build"
for module in $modules; do
  "$python" -c "import $module" 2>/dev/null || { echo "$python lacks $module"; exit 77; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/stirling_package_XXXXXX")
trap 'rm -rf "$work"' EXIT
# The tree as a fresh clone has it: no build folder, no earlier package build.
mkdir "$work/source"
(cd "$source" && tar -cf - --exclude=./.git --exclude='./build' --exclude='./build-*' \
  --exclude=./dist --exclude='*.egg-info' --exclude=__pycache__ .) | tar -xf - -C "$work/source"
# Debian's venv makes an environment with pip only with python3-venv installed.
"$python" -m venv --system-site-packages "$work/venv" >"$work/venv.log" 2>&1 ||
  { cat "$work/venv.log"; echo "no virtual environment with pip (Debian: python3-venv)"; exit 77; }
pip="$work/venv/bin/python -m pip --disable-pip-version-check --no-input"
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
if [ "$mode" = pip ]; then
  $pip install --no-build-isolation --no-index "$work/source" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; exit 1; }
else
  (cd "$work/source" && "$python" -m build --no-isolation --outdir "$work/dist" .) \
    >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
  ls "$work/dist"/stirling?cycle-"$version".tar.gz "$work/dist"/stirling_cycle-"$version"-*.whl
  $pip install --no-index "$work/dist"/stirling_cycle-"$version"-*.whl >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; exit 1; }
fi
mkdir "$work/elsewhere"
cd "$work/elsewhere"
export PYTHONDONTWRITEBYTECODE=1
"$work/venv/bin/python" -c "
import stirling
assert stirling.__file__.startswith('$work/venv/'), stirling.__file__
assert stirling.__version__ == '$version', stirling.__version__
print('stirling', stirling.__version__, 'from', stirling.__file__)
"
"$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$work/source/tests/python"
