#!/bin/sh
# The package as a Python user installs it, from a copy of the source tree in a temporary folder
# (nothing is written into the tree or the system), offline, into a fresh virtual environment
# that sees the system's packages (NumPy, pytest); then imported from another folder and the
# Python tests run against it.
#   pip:    pip install --no-build-isolation SOURCE
#   system: pip install --no-build-isolation --break-system-packages --root ROOT SOURCE with the
#           system's own pip, as a system-wide install that lands under a temporary root
#   dist:   python3 -m build --no-isolation: the sdist, then the wheel built from that sdist;
#           the wheel installed into one environment, the sdist into another
# Not run (77) when the interpreter lacks venv, pip or build (Debian: python3-venv, python3-pip,
# python3-build).
#
# usage: package_test.sh pip|system|dist PYTHON SOURCE_DIR VERSION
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
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4} PYTHONDONTWRITEBYTECODE=1
# The tree as a fresh clone has it: no build folder, no earlier package build.
mkdir "$work/source" "$work/elsewhere"
(cd "$source" && tar -cf - --exclude=./.git --exclude='./build' --exclude='./build-*' \
  --exclude=./dist --exclude='*.egg-info' --exclude=__pycache__ .) | tar -xf - -C "$work/source"

# A fresh environment NAME, with pip.
environment() {
  # Debian's venv makes an environment with pip only with python3-venv installed.
  "$python" -m venv --system-site-packages "$work/$1" >"$work/venv.log" 2>&1 || {
    cat "$work/venv.log"
    echo "no virtual environment with pip (Debian: python3-venv)"
    exit 77
  }
}

# pip install ARGS... with PYTHON, its output shown only when it fails.
install() {
  interpreter=$1
  shift
  "$interpreter" -m pip --disable-pip-version-check --no-input install --no-index "$@" \
    >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; exit 1; }
}

# The package imported by PYTHON from FOLDER, then the Python tests.
check() {
  (cd "$work/elsewhere" && "$1" -c "
import stirling
assert stirling.__file__.startswith('$2/'), stirling.__file__
assert stirling.__version__ == '$version', stirling.__version__
print('stirling', stirling.__version__, 'from', stirling.__file__)
" && "$1" -m pytest -q -p no:cacheprovider "$work/source/tests/python")
}

case $mode in
  pip)
    environment venv
    install "$work/venv/bin/python" --no-build-isolation "$work/source"
    check "$work/venv/bin/python" "$work/venv"
    ;;
  system)
    install "$python" --no-build-isolation --break-system-packages --root "$work/root" \
      "$work/source"
    init=$(find "$work/root" -path '*/stirling/__init__.py')
    site=${init%/stirling/__init__.py}
    PYTHONPATH=$site check "$python" "$work/root"
    ;;
  dist)
    (cd "$work/source" && "$python" -m build --no-isolation --outdir "$work/dist" .) \
      >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
    environment wheel
    install "$work/wheel/bin/python" "$work/dist"/stirling_cycle-"$version"-*.whl
    check "$work/wheel/bin/python" "$work/wheel"
    environment sdist
    install "$work/sdist/bin/python" --no-build-isolation \
      "$work/dist"/stirling?cycle-"$version".tar.gz
    check "$work/sdist/bin/python" "$work/sdist"
    ;;
  *) echo "usage: package_test.sh pip|system|dist PYTHON SOURCE_DIR VERSION" >&2; exit 2 ;;
esac
