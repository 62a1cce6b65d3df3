#!/bin/sh
# The layers of the house include only downward: the programs may include the library and the
# platform layer, the library only the platform layer and its public headers, the platform layer
# nothing of the project's but itself. An include that points up fails, named with its line.
#
# usage: layers_test.sh SOURCE_DIR
set -eu
cd "$1"
status=0
check() {  # check FOLDER PATTERN WHAT: no file of FOLDER includes a path matching PATTERN
  found=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($2)" "$1" || true)
  if [ -n "$found" ]; then
    printf '%s includes %s:\n%s\n' "$1" "$3" "$found" >&2
    status=1
  fi
}
check library 'programs/' 'the programs'
check include 'programs/|library/|platform/' 'private code'
check platform 'programs/|library/|stirling/' 'a layer above it'
exit $status
