#!/bin/sh
# Installs the build into a fresh prefix and uses it as a user and another project would: the
# installed program prints the example's report, and a project of its own (tests/consumer)
# finds the package, links stirling::core, and gets the example's work to the last bit.
#
# usage: install_test.sh CMAKE BUILD_DIR CONFIG CXX [FLAGS]
#   FLAGS: extra compile and link flags for the consumer (the sanitizers of the build, which the
#   installed library needs at link time).
set -eu
cmake=$1 build=$2 config=$3 cxx=$4 flags=${5-}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")

prefix=$(mktemp -d "${TMPDIR:-/tmp}/stirling_install_XXXXXX")
trap 'rm -rf "$prefix"' EXIT
fail() {
  echo "install test: $*" >&2
  exit 1
}

"$cmake" --install "$build" --prefix "$prefix" --config "$config" >"$prefix/install.log" ||
  { cat "$prefix/install.log" >&2; fail "cmake --install failed"; }

for f in bin/stirling bin/stirling-plot share/man/man1/stirling.1 share/man/man1/stirling-plot.1 \
  include/stirling/path.hpp include/stirling/splines.hpp include/stirling/eqn_of_state_air.hpp \
  lib/libstirling_core.a lib/cmake/stirling/stirling-config.cmake \
  lib/cmake/stirling/stirling-config-version.cmake lib/cmake/stirling/stirling-targets.cmake; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done

# The installed program, run where a user keeps the data, prints the report of the model.
mkdir "$prefix/run"
cp "$source_dir/examples/stirling.dat" "$prefix/run/"
(cd "$prefix/run" && "$prefix/bin/stirling" >report.txt) || fail "the installed stirling failed"
cmp -s "$prefix/run/report.txt" "$source_dir/tests/fixtures/example_report.txt" ||
  fail "the installed stirling does not print the example's report"

# configure DIR [ARGS]: the consumer in DIR, its output in DIR.log.
configure() {
  dir=$1
  shift
  "$cmake" -S "$here/consumer" -B "$dir" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE="$config" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" "$@" >"$dir.log" 2>&1
}

b=$prefix/consumer
configure "$b" || { cat "$b.log" >&2; fail "the consumer does not configure"; }
grep -qx "stirling_DIR:PATH=$prefix/lib/cmake/stirling" "$b/CMakeCache.txt" ||
  fail "the consumer found a package other than the one just installed"
"$cmake" --build "$b" --config "$config" >"$b.log" 2>&1 ||
  { cat "$b.log" >&2; fail "the consumer does not build"; }
exe=$b/consumer
[ -x "$exe" ] || exe=$b/$config/consumer
"$exe" "$source_dir/examples/stirling.dat" || fail "the consumer's work is not the model's"

# SameMajorVersion: a project that asks for another major version is refused this one, older
# (which a rule of any newer version would accept) or newer.
for wanted in 0.9 2.0; do
  configure "$prefix/consumer-$wanted" -DSTIRLING_REQUIRED_VERSION=$wanted &&
    fail "version $wanted was asked for and version 1 accepted"
  grep -q "compatible with requested version" "$prefix/consumer-$wanted.log" ||
    { cat "$prefix/consumer-$wanted.log" >&2; fail "version $wanted refused for another reason"; }
done
echo "install test: passed"
