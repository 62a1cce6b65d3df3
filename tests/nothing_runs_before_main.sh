#!/bin/sh
# No code of the programs' own runs before main: no object file of theirs holds a dynamic
# initialiser (a constant that is built at start-up, an allocation among them), which would run
# before the frame can turn a failure into a message, under an address-space limit for one.
#
# usage: nothing_runs_before_main.sh NM OBJECT...
set -eu
nm=$1
shift
status=0
for object in "$@"; do
  if "$nm" "$object" | grep -q ' _GLOBAL__sub_I_'; then
    echo "$object: runs code before main (a global that is not a compile-time constant)" >&2
    status=1
  fi
done
[ "$#" -gt 0 ] || { echo "no object files given" >&2; exit 1; }
exit $status
