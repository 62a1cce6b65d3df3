#!/bin/sh
# The Debian package of the build, made by cpack into a temporary folder and unpacked there
# with dpkg-deb -x (nothing is installed into the system): its control fields, the files a
# Debian system expects, and the tree used as a user and other projects would (consume.sh).
#
# usage: package_test.sh CMAKE CPACK BUILD_DIR CONFIG CXX KIND [FLAGS]   (see install_test.sh)
# Exit status 77 (skipped) without dpkg-deb, dpkg-shlibdeps or cpack's DEB generator, or, after
# every other check has passed, without pkg-config.
set -eu
cmake=$1 cpack=$2 build=$3 config=$4 cxx=$5 kind=$6 flags=${7-}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
# shellcheck source=tests/consume.sh
. "$here/consume.sh"

# cpack's DEB generator finds the package's dependencies with dpkg-shlibdeps (Debian: dpkg-dev).
if ! command -v dpkg-deb >/dev/null 2>&1 || ! command -v dpkg-shlibdeps >/dev/null 2>&1 ||
  ! "$cpack" --help | grep -q '^ *DEB *='; then
  echo "package test: dpkg-deb, dpkg-shlibdeps or cpack's DEB generator is missing: skipped"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/stirling_package_XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "package test: $*" >&2
  exit 1
}

"$cpack" -G DEB -C "$config" --config "$build/CPackConfig.cmake" -B "$work/out" \
  >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
set -- "$work"/out/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "cpack made $# packages: $*"
deb=$1

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = stirling ] || fail "the package is called $(field Package)"
[ "$(field Version)" = 1.0.0 ] || fail "the package's version is $(field Version)"
if command -v dpkg >/dev/null 2>&1; then
  arch=$(dpkg --print-architecture)
  [ "$(field Architecture)" = "$arch" ] ||
    fail "the package is for $(field Architecture), not $arch"
fi
field Depends | grep -q 'libc6' ||
  fail "the package does not depend on the C library: $(field Depends)"

root=$work/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
doc=$root/usr/share/doc/stirling
for f in usr/bin/stirling usr/bin/stirling-plot usr/share/man/man1/stirling.1.gz \
  usr/share/man/man1/stirling-plot.1.gz usr/share/doc/stirling/README.md \
  usr/share/doc/stirling/copyright usr/share/doc/stirling/changelog.gz; do
  [ -f "$root/$f" ] || fail "$f is not in the package"
done
grep -q '^Copyright: .*Seed 67fd5c15 maintainers' "$doc/copyright" &&
  grep -q '^License: Expat' "$doc/copyright" ||
  fail "the copyright file names no MIT (Expat) licence"
# Everything lies under /usr, owned by root.
outside=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v '^\./$' | grep -v '^\./usr/' || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
owners=$(dpkg-deb -c "$deb" | awk '{ print $2 }' | sort -u)
[ "$owners" = root/root ] || fail "files owned by $owners"

consume "$root/usr" "$root"
if $pkg_config_missing; then
  echo "package test: passed, but pkg-config is not installed: the pkg-config consumer is skipped"
  exit 77
fi
echo "package test: passed"
