#!/bin/sh
# The extension exports one name, the module's init, which the interpreter looks up: the
# library, the program frame and the C++ runtime's inline code stay inside it. Not run (77)
# without nm (Debian: binutils).
#
# usage: exports_check.sh EXTENSION
set -eu
command -v nm >/dev/null || { echo "nm is not installed"; exit 77; }
exported=$(nm -D --defined-only "$1" | awk '{ print $3 }')
[ "$exported" = PyInit__core ] || { echo "exported besides PyInit__core:"; echo "$exported"; exit 1; }
echo "$1 exports PyInit__core alone"
