#!/bin/sh
# The Debian packages of the checkout, built as a Debian machine builds them: the files of the
# checkout (committed or not, but no ignored ones such as the build trees) copied into
# OUT/stirling-VERSION, the source package made from that copy, then dpkg-buildpackage -b there,
# which leaves the .deb files, .changes and .buildinfo in OUT. Nothing is written beside the
# checkout.
#
# usage: debian_packages.sh OUT
set -eu
[ $# -eq 1 ] || {
  echo "usage: debian_packages.sh OUT" >&2
  exit 2
}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
tree=$out/stirling-$version

rm -rf "$tree" "$out"/*.deb "$out"/*.ddeb "$out"/*.changes "$out"/*.buildinfo "$out"/*.dsc \
  "$out"/*.tar.*
mkdir -p "$tree"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # A file deleted but not yet committed is still listed: it is skipped, not an error.
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard) |
    tar -C "$source_dir" --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -C "$tree" -xf -
else
  tar -C "$source_dir" --exclude=./.git --exclude='./build' --exclude='./build-*' -cf - . |
    tar -C "$tree" -xf -
fi

# The source package first, while the copy holds the sources alone.
(cd "$out" && dpkg-source -b "stirling-$version")
# dh builds with as many jobs as DEB_BUILD_OPTIONS asks for; by default four, the machine being
# shared.
case " ${DEB_BUILD_OPTIONS-} " in
*" parallel="*) ;;
*) DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=${PACKAGE_JOBS:-4}" ;;
esac
export DEB_BUILD_OPTIONS
(cd "$tree" && dpkg-buildpackage -b -us -uc)
