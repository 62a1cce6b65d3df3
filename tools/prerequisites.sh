#!/bin/sh
# What make test needs beyond the compiler, CMake and make, one package a line with the check
# that tells whether it is there. Missing ones are installed when this runs as root on a system
# with apt-get (saying what it installs); otherwise the one apt-get line is printed and the
# script fails, so that make test stops before it starts rather than skipping what it cannot run.
#
#   tools/prerequisites.sh [--list]   (--list: the packages, for the README, and nothing else)
set -u
# package               check
table='
libgtest-dev            test -e /usr/include/gtest/gtest.h
clang-format            command -v clang-format
libxml2-utils           command -v xmllint
librsvg2-bin            command -v rsvg-convert
fonts-dejavu-core       test -e /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
libpng-dev              test -e /usr/include/png.h
groff                   command -v groff
man-db                  command -v man
strace                  command -v strace
pkg-config              command -v pkg-config
dpkg-dev                command -v dpkg-shlibdeps
file                    command -v file
git                     command -v git
python3                 test -x /usr/bin/python3
python3-dev             ls /usr/include/python3*/Python.h
pybind11-dev            test -e /usr/include/pybind11/pybind11.h
python3-numpy           /usr/bin/python3 -c "import numpy"
python3-scipy           /usr/bin/python3 -c "import scipy"
python3-pytest          /usr/bin/python3 -c "import pytest"
python3-pybind11        /usr/bin/python3 -c "import pybind11"
python3-numpydoc        /usr/bin/python3 -c "import numpydoc"
mypy                    /usr/bin/python3 -c "import mypy"
python3-pip             /usr/bin/python3 -c "import pip"
python3-build           /usr/bin/python3 -c "import build"
python3-setuptools      /usr/bin/python3 -c "import setuptools"
python3-wheel           /usr/bin/python3 -c "import wheel"
python3-venv            dpkg -s python3-venv
'
if [ "${1:-}" = --list ]; then
  printf '%s\n' "$table" | awk 'NF { printf "%s%s", sep, $1; sep = " " } END { print "" }'
  exit 0
fi
missing=
while read -r package check; do
  [ -n "$package" ] || continue
  # The check is a fixed command of the table above, never outside input.
  sh -c "$check" >/dev/null 2>&1 || missing="$missing $package"
done <<EOT
$table
EOT
[ -n "$missing" ] || exit 0
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "make test installs what its tests need:$missing"
  apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing ||
    { echo "the installation failed: install them by hand, then run make test again"; exit 1; }
  exit 0
fi
echo "make test needs packages that are not installed:"
echo "  sudo apt-get install$missing"
exit 1
