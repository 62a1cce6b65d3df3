#!/bin/sh
# Writes debian/libstirling1.symbols again from a built libstirling.so.1: every name it exports,
# each at the version that first had it (that of the file as it stands, or, for a name new to
# the file, the version of debian/changelog). A name whose type holds std::size_t (the extent of
# std::span) is spelled once for 64-bit and once for 32-bit systems. Review the change with
# git diff before committing it: a name that disappears breaks every program built against it.
#
# usage: libstirling1_symbols.sh LIBRARY    (e.g. build-shared/libstirling.so.1)
set -eu
[ $# -eq 1 ] || {
  echo "usage: libstirling1_symbols.sh LIBRARY" >&2
  exit 2
}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
file=$source_dir/debian/libstirling1.symbols
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
names=$(LC_ALL=C nm -D -C --defined-only "$1" | cut -d' ' -f3- |
  sed 's/4294967295u\([,>]\)/18446744073709551615ul\1/g' | LC_ALL=C sort -u)
{
  echo "libstirling.so.1 libstirling1 #MINVER#"
  echo "* Build-Depends-Package: libstirling-dev"
  printf '%s\n' "$names" | while IFS= read -r name; do
    known=$(awk -F'"' -v n="$name@Base" '$2 == n { split($3, v, " "); print v[1]; exit }' "$file")
    since=${known:-$version}
    narrow=$(printf '%s\n' "$name" | sed 's/18446744073709551615ul\([,>]\)/4294967295u\1/g')
    if [ "$narrow" = "$name" ]; then
      echo " (c++)\"$name@Base\" $since"
    else
      echo " (c++|arch-bits=64)\"$name@Base\" $since"
      echo " (c++|arch-bits=32)\"$narrow@Base\" $since"
    fi
  done
} >"$file.new"
mv "$file.new" "$file"
