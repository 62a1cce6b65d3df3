#!/bin/sh
# The stub against the package: stubtest compares every name and signature of the stub with the
# module as built, and mypy checks a user's typed code (typed_example.py) against the stub. The
# caches are written in a temporary folder. Not run (77) without mypy (Debian: mypy).
#
# usage: stub_check.sh PYTHON PACKAGE_PARENT
set -eu
python=$1 parent=$2
here=$(cd "$(dirname "$0")" && pwd)
"$python" -c 'import mypy.stubtest' 2>/dev/null || { echo "mypy is not installed"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/stirling_stubs_XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
PYTHONPATH=$parent MYPYPATH=$parent "$python" -m mypy.stubtest stirling \
  --mypy-config-file /dev/null
MYPYPATH=$parent "$python" -m mypy --strict --no-incremental --cache-dir "$work/cache" \
  --config-file /dev/null "$here/typed_example.py"
