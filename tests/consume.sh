# Sourced by install_test.sh and debian/packages_test.sh: uses an installed (or unpacked) tree
# as a user and other projects would. The installed program prints the example's report; three
# consumers built against the tree give the example's work to the last bit: tests/consumer with
# CMake (its program, and the same code through a shared library of its own), and the same
# sources built by a plain compiler command from what pkg-config says.
#
# Expects: cmake, config, cxx, flags (extra compile and link flags: the build's sanitizers, which
# the installed library needs at link time), kind (static or shared), here (tests/),
# source_dir, work (a temporary folder), and fail(); consume PREFIX [SYSROOT] runs it all, and
# every_function with it (with, for a shared library, the check that it calls every export),
# against the tree at PREFIX (whose files sit under SYSROOT when they were unpacked there
# rather than installed). Sets pkg_config_missing when the pkg-config consumer could not be
# built for want of pkg-config.

# The library's folder and the run-time search path a program of the tree needs to find a
# shared libstirling there.
library_dir() {
  dirname "$(find "$1" -name 'libstirling.*' -print -quit)"
}

consume() {
  prefix=$1 sysroot=${2-}
  libdir=$(library_dir "$prefix")
  [ -d "$libdir" ] || fail "no libstirling under $prefix"
  case $kind in
  static) [ -f "$libdir/libstirling.a" ] || fail "no libstirling.a in $libdir" ;;
  shared)
    [ -f "$libdir/libstirling.so.1.0.0" ] && [ -L "$libdir/libstirling.so.1" ] &&
      [ -L "$libdir/libstirling.so" ] || fail "no libstirling.so.1.0.0 with its links in $libdir"
    ;;
  esac
  # Only the public headers: the program frame, the picture kit, the platform layer and the
  # kernels stay in the tree.
  headers=$(cd "$prefix/include/stirling" && LC_ALL=C ls | tr '\n' ' ')
  [ "$headers" = "eqn_of_state_air.hpp export.hpp path.hpp read_table.hpp splines.hpp thermodynamics.hpp wide_arguments.hpp " ] ||
    fail "include/stirling holds: $headers"

  # The installed program, run where a user keeps the data, prints the report of the model.
  run=$work/run
  mkdir -p "$run"
  cp "$source_dir/examples/stirling.dat" "$run/"
  # Unpacked rather than installed, the tree's own libstirling.so.1 is where the loader is told
  # to look; installed, the program finds it itself.
  if [ -n "$sysroot" ]; then
    (cd "$run" && LD_LIBRARY_PATH=$libdir "$prefix/bin/stirling" >report.txt) ||
      fail "the unpacked stirling failed"
  else
    (cd "$run" && "$prefix/bin/stirling" >report.txt) || fail "the installed stirling failed"
  fi
  cmp -s "$run/report.txt" "$source_dir/tests/fixtures/example_report.txt" ||
    fail "the installed stirling does not print the example's report"

  # The plain compiler command builds meanwhile (pkg_config_consumer).
  pkg_config_consumer &
  pkg_config_job=$!
  b=$work/consumer
  configure "$b" || { cat "$b.log" >&2; fail "the consumer does not configure"; }
  grep -q "^stirling_DIR:PATH=$prefix/" "$b/CMakeCache.txt" ||
    fail "the consumer found a package other than the one under $prefix"
  "$cmake" --build "$b" --config "$config" --parallel 2 >"$b.log" 2>&1 ||
    { cat "$b.log" >&2; fail "the consumer does not build"; }
  for name in consumer consumer_via_shared; do
    exe=$b/$name
    [ -x "$exe" ] || exe=$b/$config/$name
    "$exe" "$source_dir/examples/stirling.dat" || fail "$name: the work is not the model's"
  done
  exe=$b/every_function
  [ -x "$exe" ] || exe=$b/$config/every_function
  "$exe" "$source_dir/examples/stirling.dat" || fail "every_function: a function is not as documented"
  if [ "$kind" = shared ]; then
    # The program runs on the installed libstirling.so.1, not on a copy linked into it.
    LC_ALL=C readelf -d "$b/consumer" 2>/dev/null | grep -q 'NEEDED.*\[libstirling\.so\.1\]' ||
      fail "the consumer does not load libstirling.so.1"
    every_export_is_called "$libdir/libstirling.so.1" "$exe"
  fi

  pkg_config_missing=false
  wait "$pkg_config_job" || fail "the pkg-config consumer was not built (see above)"
  if [ -f "$work/pkg-config-missing" ]; then
    pkg_config_missing=true
    return
  fi
  LD_LIBRARY_PATH=$libdir "$work/pkg-config-consumer" "$source_dir/examples/stirling.dat" ||
    fail "the pkg-config consumer's work is not the model's"
}

# every_export_is_called LIBRARY PROGRAM: the shared library exports names of namespace stirling
# alone, and the program calls every one of them (so that a function added to the headers is
# added to every_function.cpp too). Without nm, nothing is checked.
every_export_is_called() {
  command -v nm >/dev/null 2>&1 || return 0
  LC_ALL=C nm -D -C --defined-only "$1" | cut -d' ' -f3- | LC_ALL=C sort >"$work/exported"
  others=$(grep -v '^stirling::' "$work/exported" || true)
  [ -z "$others" ] || fail "$1 exports names outside namespace stirling: $others"
  grep -q '^stirling::path::path_integral(' "$work/exported" ||
    fail "$1 does not export stirling::path::path_integral"
  LC_ALL=C nm -D -C --undefined-only "$2" | sed 's/^ *U //' | LC_ALL=C sort >"$work/called"
  uncalled=$(LC_ALL=C comm -23 "$work/exported" "$work/called")
  [ -z "$uncalled" ] || fail "$(basename "$2") does not call: $uncalled"
}

# The consumer's sources built by one compiler command from what pkg-config says about the
# tree at $prefix (under $sysroot), into $work/pkg-config-consumer; without pkg-config, the
# file $work/pkg-config-missing instead.
pkg_config_consumer() {
  if ! command -v pkg-config >/dev/null 2>&1; then
    : >"$work/pkg-config-missing"
    return
  fi
  pc=$(find "$prefix" -name stirling.pc -print -quit)
  [ -n "$pc" ] || fail "no stirling.pc under $prefix"
  [ "$(dirname "$pc")" = "$libdir/pkgconfig" ] ||
    fail "stirling.pc is not in the library's folder's pkgconfig/: $pc"
  # The tree's module alone, its paths under the folder it was unpacked into, and /usr/include
  # or /usr/lib kept even though they are the system's folders (under the sysroot they are not).
  pkgc() {
    PKG_CONFIG_LIBDIR=$(dirname "$pc") PKG_CONFIG_PATH= PKG_CONFIG_SYSROOT_DIR=$sysroot \
      PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 PKG_CONFIG_ALLOW_SYSTEM_LIBS=1 \
      pkg-config "$@" stirling
  }
  [ "$(pkgc --modversion)" = 1.0.0 ] || fail "pkg-config gives version $(pkgc --modversion)"
  p=$work/pkg-config-consumer
  # shellcheck disable=SC2046,SC2086 # the flags are words
  "$cxx" -std=c++20 $flags "$here/consumer/main.cpp" "$here/consumer/cycle_check.cpp" \
    $(pkgc --cflags --libs) -o "$p" >"$p.log" 2>&1 ||
    { cat "$p.log" >&2; fail "the pkg-config consumer does not build"; }
}

# configure DIR [ARGS]: the consumer in DIR, its output in DIR.log; no C++ standard is set.
configure() {
  dir=$1
  shift
  "$cmake" -S "$here/consumer" -B "$dir" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE="$config" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$flags" "$@" >"$dir.log" 2>&1
}
