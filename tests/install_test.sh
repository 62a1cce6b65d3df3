#!/bin/sh
# Installs the build into a fresh prefix and uses it as a user and other projects would (see
# consume.sh): the installed program, and three consumers of the library built against it.
# A project that asks for another major version of the package is refused.
#
# usage: install_test.sh CMAKE BUILD_DIR CONFIG CXX KIND [FLAGS]
#   KIND: static or shared, the kind of libstirling the build makes.
#   FLAGS: extra compile and link flags for the consumers (the sanitizers of the build, which
#   the installed library needs at link time).
# Exit status 77 (skipped) when all passed but pkg-config was missing for the third consumer.
set -eu
cmake=$1 build=$2 config=$3 cxx=$4 kind=$5 flags=${6-}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
# shellcheck source=tests/consume.sh
. "$here/consume.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/stirling_install_XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "install test: $*" >&2
  exit 1
}

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" --config "$config" >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }

for f in bin/stirling bin/stirling-plot share/man/man1/stirling.1.gz \
  share/man/man1/stirling-plot.1.gz share/doc/stirling/README.md share/doc/stirling/HACKING.md \
  share/doc/stirling/copyright \
  lib/cmake/stirling/stirling-config.cmake lib/cmake/stirling/stirling-config-version.cmake \
  lib/cmake/stirling/stirling-targets.cmake lib/pkgconfig/stirling.pc; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
# The compressed pages are the pages.
for page in stirling.1 stirling-plot.1; do
  gzip -dc "$prefix/share/man/man1/$page.gz" | cmp -s - "$source_dir/man/$page" ||
    fail "share/man/man1/$page.gz is not man/$page"
done
# SameMajorVersion: a project that asks for another major version is refused this one, older
# (which a rule of any newer version would accept) or newer. Both are tried while the
# consumers build.
refusals=
for wanted in 0.9 2.0; do
  configure "$work/consumer-$wanted" -DSTIRLING_REQUIRED_VERSION=$wanted &
  refusals="$refusals $!"
done

consume "$prefix"

# shellcheck disable=SC2086 # the job ids are words
set -- $refusals
for wanted in 0.9 2.0; do
  if wait "$1"; then fail "version $wanted was asked for and version 1 accepted"; fi
  shift
  grep -q "compatible with requested version" "$work/consumer-$wanted.log" ||
    { cat "$work/consumer-$wanted.log" >&2; fail "version $wanted refused for another reason"; }
done
if $pkg_config_missing; then
  echo "install test: passed, but pkg-config is not installed: the pkg-config consumer is skipped"
  exit 77
fi
echo "install test: passed"
