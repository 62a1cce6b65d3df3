#!/bin/sh
# The Debian packages that make package built (PACKAGE_DIR holds them), checked as a Debian
# maintainer would before shipping them:
# - their control fields and contents: each package what it should hold and nothing more
#   (HACKING.md, the maintainers' notes, in none), every file under /usr, owned by root and no
#   later than the changelog's date (SOURCE_DATE_EPOCH); stripped, with no .comment, bound at
#   load time, and the debug information in the -dbgsym packages;
# - reproducible: built again from the same files in another folder, at least a minute after the
#   first build ended, in another time zone and with another umask, every .deb is the same bytes;
# - working together: the four packages unpacked into one temporary root (dpkg-deb -x; nothing
#   is installed into the system), both programs run on the shipped example with the root's
#   library, the CMake and pkg-config consumers and every_function build against the root, the
#   latter against the shared library and against the static archive, and Python imports the
#   module from the root.
#
# usage: packages_test.sh PACKAGE_DIR
set -eu
[ $# -eq 1 ] || {
  echo "usage: packages_test.sh PACKAGE_DIR" >&2
  exit 2
}
out=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
source_dir=$(dirname "$here")
# consume.sh's settings: the consumers are built as a user builds them, against a shared library.
cmake=cmake config=Release cxx=${CXX:-c++} kind=shared flags=
# shellcheck source=tests/consume.sh
. "$here/consume.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/stirling_packages_XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "packages test: $*" >&2
  exit 1
}

version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
epoch=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Timestamp)
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null)
packages="stirling libstirling1 libstirling-dev python3-stirling"
debug_packages="stirling-dbgsym libstirling1-dbgsym python3-stirling-dbgsym"
deb() { echo "$out/${1}_${version}_${arch}.deb"; }

# --- What was built -------------------------------------------------------------------------
built=$(cd "$out" && LC_ALL=C ls -- *.deb | tr '\n' ' ')
expected=$(for p in $packages $debug_packages; do basename "$(deb "$p")"; done | LC_ALL=C sort |
  tr '\n' ' ')
[ "$built" = "$expected" ] || fail "built: $built; expected: $expected"

field() { dpkg-deb -f "$(deb "$1")" "$2"; }
field_is() {
  [ "$(field "$1" "$2")" = "$3" ] || fail "$1: $2 is '$(field "$1" "$2")', not '$3'"
}
for p in $packages; do
  field_is "$p" Version "$version"
  field_is "$p" Architecture "$arch"
  [ -n "$(field "$p" Homepage)" ] || fail "$p has no Homepage"
done
field_is stirling Multi-Arch foreign
field_is libstirling1 Multi-Arch same
field_is libstirling1 Section libs
field_is libstirling-dev Multi-Arch same
field_is libstirling-dev Section libdevel
field_is python3-stirling Section python
depends_on() {
  field "$1" Depends | tr ',' '\n' | sed 's/^ *//' | grep -qxF "$2" ||
    fail "$1 does not depend on $2: $(field "$1" Depends)"
}
# The programs and the Python package load the library's package; the -dev package is of the
# same build.
depends_on stirling "libstirling1 (>= $version)"
depends_on python3-stirling "libstirling1 (>= $version)"
depends_on libstirling-dev "libstirling1 (= $version)"
field stirling Depends | grep -q 'libc6 (>=' || fail "stirling does not depend on libc6"
field python3-stirling Depends | grep -q 'python3-numpy' ||
  fail "python3-stirling does not depend on NumPy: $(field python3-stirling Depends)"

# --- What each package holds ----------------------------------------------------------------
# The names of a package's files and links, from ./, sorted.
contents() {
  dpkg-deb -c "$(deb "$1")" | awk '{ print $6 }' | grep -v '/$' | LC_ALL=C sort
}
holds() {
  p=$1
  shift
  printf '%s\n' "$@" | LC_ALL=C sort >"$work/$p.expected"
  contents "$p" >"$work/$p.contents"
  LC_ALL=C diff "$work/$p.expected" "$work/$p.contents" >"$work/$p.diff" ||
    { cat "$work/$p.diff" >&2; fail "$p holds other files than it should (- missing, + extra)"; }
}
lib=./usr/lib/$multiarch
doc() { echo "./usr/share/doc/$1/changelog.gz ./usr/share/doc/$1/copyright"; }
# shellcheck disable=SC2046 # doc's names are words
holds stirling ./usr/bin/stirling ./usr/bin/stirling-plot ./usr/share/man/man1/stirling.1.gz \
  ./usr/share/man/man1/stirling-plot.1.gz ./usr/share/doc/stirling/README.md \
  ./usr/share/doc/stirling/examples/stirling.dat $(doc stirling)
# shellcheck disable=SC2046
# The lintian override of the library travels with it, for checks of the installed package.
holds libstirling1 "$lib/libstirling.so.1" "$lib/libstirling.so.1.0.0" \
  ./usr/share/lintian/overrides/libstirling1 $(doc libstirling1)
# shellcheck disable=SC2046
holds libstirling-dev $(for h in eqn_of_state_air export path read_table splines thermodynamics wide_arguments; do
  echo "./usr/include/stirling/$h.hpp"
done) "$lib/libstirling.a" "$lib/libstirling.so" "$lib/pkgconfig/stirling.pc" \
  "$lib/cmake/stirling/stirling-config.cmake" "$lib/cmake/stirling/stirling-config-version.cmake" \
  "$lib/cmake/stirling/stirling-targets.cmake" "$lib/cmake/stirling/stirling-targets-none.cmake" \
  $(doc libstirling-dev)
# The package's files, its extension named as the interpreter chooses, lie where Debian's
# Python 3 looks.
others=$(contents python3-stirling | grep -v '^\./usr/lib/python3/dist-packages/stirling/' |
  grep -vxF "$(doc python3-stirling | tr ' ' '\n')" || true)
[ -z "$others" ] || fail "python3-stirling holds: $others"
contents python3-stirling | grep -q '^\./usr/lib/python3/dist-packages/stirling/__init__\.py$' ||
  fail "python3-stirling holds no package stirling"

stamp=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
for p in $packages $debug_packages; do
  listing=$(dpkg-deb --fsys-tarfile "$(deb "$p")" | LC_ALL=C TZ=UTC tar -tv --full-time)
  owners=$(echo "$listing" | awk '{ print $2 }' | sort -u)
  [ "$owners" = root/root ] || fail "$p: files owned by $owners"
  later=$(echo "$listing" | awk -v s="$stamp" '$4 " " $5 > s { print $6 }')
  [ -z "$later" ] || fail "$p: files dated after the changelog ($stamp): $later"
  outside=$(echo "$listing" | awk '{ print $6 }' | grep -v '^\./$' | grep -v '^\./usr/' || true)
  [ -z "$outside" ] || fail "$p: files outside /usr: $outside"
done

# --- Unpacked into one root -----------------------------------------------------------------
root=$work/root
for p in $packages $debug_packages; do
  dpkg-deb -x "$(deb "$p")" "$root" || fail "dpkg-deb -x $p failed"
done
doc_dir=$root/usr/share/doc/stirling
grep -q '^Copyright: .*Seed 67fd5c15 maintainers' "$doc_dir/copyright" &&
  grep -q '^License: Expat' "$doc_dir/copyright" ||
  fail "the copyright file names no MIT (Expat) licence"
[ -z "$(find "$root" -name 'HACKING*')" ] || fail "HACKING.md is in a package"

# Every object shipped: stripped, no .comment, bound at load time (bindnow), relocation-read-only
# (relro), no run path; its debug information in its -dbgsym package, found by build id.
module=$(find "$root/usr/lib/python3/dist-packages/stirling" -name '*.so')
[ -f "$module" ] || fail "python3-stirling holds no one extension: $module"
for object in "$root/usr/bin/stirling" "$root/usr/bin/stirling-plot" \
  "$root/$lib/libstirling.so.1.0.0" "$module"; do
  name=${object#"$root"/}
  sections=$(LC_ALL=C readelf -S --wide "$object")
  ! echo "$sections" | grep -qE ' \.(debug_[a-z]*|comment|symtab) ' ||
    fail "$name is not stripped: $(echo "$sections" | grep -oE ' \.(debug_[a-z]*|comment|symtab) ')"
  dynamic=$(LC_ALL=C readelf -d "$object")
  echo "$dynamic" | grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' || fail "$name is bound lazily"
  ! echo "$dynamic" | grep -qE '\((RPATH|RUNPATH)\)' || fail "$name carries a run path"
  LC_ALL=C readelf -l "$object" | grep -q GNU_RELRO || fail "$name has no read-only relocations"
  id=$(LC_ALL=C readelf -n "$object" | sed -n 's/^ *Build ID: \([0-9a-f]*\)$/\1/p')
  [ -n "$id" ] || fail "$name has no build id"
  debug=$root/usr/lib/debug/.build-id/$(echo "$id" | cut -c1-2)/$(echo "$id" | cut -c3-).debug
  [ -f "$debug" ] || fail "no debug information for $name in a -dbgsym package"
done
for program in stirling stirling-plot; do
  LC_ALL=C readelf -h "$root/usr/bin/$program" | grep -q 'Type: *DYN' ||
    fail "$program is not position-independent"
done
archive_sections=$(LC_ALL=C readelf -S --wide "$root/$lib/libstirling.a")
! echo "$archive_sections" | grep -qE ' \.(debug_[a-z]*|comment) ' ||
  fail "libstirling.a is not stripped of its debug information and .comment"

# Both programs on the shipped example, with the root's library, as a user runs them.
libdir=$root/$lib
for object in "$root/usr/bin/stirling" "$root/usr/bin/stirling-plot" "$module"; do
  LD_LIBRARY_PATH=$libdir ldd "$object" | grep -qF "libstirling.so.1 => $libdir/" ||
    fail "${object#"$root"/} does not load the root's libstirling.so.1"
done
run=$work/example
mkdir -p "$run"
cp "$doc_dir/examples/stirling.dat" "$run/"
(cd "$run" && LD_LIBRARY_PATH=$libdir "$root/usr/bin/stirling" >report.txt) ||
  fail "stirling failed on the shipped example"
cmp -s "$run/report.txt" "$source_dir/tests/fixtures/example_report.txt" ||
  fail "stirling does not print the example's report"
(cd "$run" && LD_LIBRARY_PATH=$libdir "$root/usr/bin/stirling-plot") ||
  fail "stirling-plot failed on the shipped example"
cmp -s "$run/stirling.svg" "$source_dir/examples/stirling.svg" ||
  fail "stirling-plot does not draw the example's picture"

# The CMake, pkg-config and every_function consumers against the shared library, which must
# export nothing outside namespace stirling, every export called.
consume "$root/usr" "$root"

# The same against the static archive: every_function and the consumer's program, linked with
# libstirling.a by a plain compiler command.
for name in every_function consumer; do
  case $name in
  every_function) sources=$here/consumer/every_function.cpp ;;
  consumer) sources="$here/consumer/main.cpp $here/consumer/cycle_check.cpp" ;;
  esac
  exe=$work/$name-static
  # shellcheck disable=SC2086 # the sources are words
  "$cxx" -std=c++20 -ffp-contract=off -I"$root/usr/include" $sources "$libdir/libstirling.a" \
    -o "$exe" >"$exe.log" 2>&1 || { cat "$exe.log" >&2; fail "$name does not link libstirling.a"; }
  ! LC_ALL=C readelf -d "$exe" | grep -q 'NEEDED.*libstirling' ||
    fail "$name links the shared library, not the archive"
  "$exe" "$source_dir/examples/stirling.dat" || fail "$name, static: not as documented"
done

# The module from the root, by Debian's Python.
(cd "$work" && PYTHONPATH=$root/usr/lib/python3/dist-packages LD_LIBRARY_PATH=$libdir \
  PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c "
import numpy as np, stirling
assert stirling.__file__.startswith('$root/'), stirling.__file__
assert stirling.__version__ == '$version', stirling.__version__
t, rho, _ = stirling.read_table('$doc_dir/examples/stirling.dat')
work = stirling.study(t, rho).work
# The work of the example, 70.3084488 kJ/kg, from tests/reference/cycle_reference.py.
assert np.float32(work).view(np.uint32) == 0x428C9DED, work
") || fail "the module does not work from the root"
if $pkg_config_missing; then
  fail "pkg-config is missing (Debian: pkg-config): the pkg-config consumer was not built"
fi

# --- Reproducible ---------------------------------------------------------------------------
# The second build starts at least a minute after the first ended, so that a time of day that
# leaked into a file (to the minute, as a date in a header would) shows.
first=$(stat -c %Y "$out/stirling_${version}_${arch}.changes")
pause=$((first + 61 - $(date +%s)))
if [ "$pause" -gt 0 ]; then
  echo "packages test: the second build starts in ${pause}s"
  sleep "$pause"
fi
again=$work/another/folder
(umask 027 && TZ=Pacific/Kiritimati && export TZ &&
  "$source_dir/tools/debian_packages.sh" "$again") >"$work/again.log" 2>&1 ||
  { tail -n 40 "$work/again.log" >&2; fail "the second build failed"; }
rebuilt=$(cd "$again" && LC_ALL=C ls -- *.deb | tr '\n' ' ')
[ "$rebuilt" = "$built" ] || fail "the second build made $rebuilt, the first $built"
for p in $packages $debug_packages; do
  name=$(basename "$(deb "$p")")
  cmp -s "$out/$name" "$again/$name" || fail "$name differs between the two builds"
done
echo "packages test: passed"
