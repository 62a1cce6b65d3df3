#!/bin/sh
# The manual pages format without a groff warning, render with man -l, carry every section a
# reader looks for, and name the project's version.
#
# usage: man_pages_test.sh VERSION PAGE...   (exit status 77, skipped, without groff)
set -eu
version=$1
shift
command -v groff >/dev/null 2>&1 || { echo "groff is not installed: skipped"; exit 77; }
status=0
for page in "$@"; do
  name=$(basename "$page")
  warnings=$(groff -man -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    printf '%s: groff warns:\n%s\n' "$name" "$warnings" >&2
    status=1
  fi
  if command -v man >/dev/null 2>&1; then
    text=$(MANWIDTH=80 MANPAGER=cat man -l "$page" 2>&1) || { echo "$name: man -l failed" >&2; status=1; }
  else
    # Without -P-cbou grotty writes headings as overstrikes (N\bNA\bA...), which no grep finds.
    text=$(groff -man -Tutf8 -P-cbou "$page" 2>&1)
  fi
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "INPUT FILE" "EXIT STATUS" FILES EXAMPLES; do
    printf '%s\n' "$text" | grep -qx "$section" || { echo "$name: no section $section" >&2; status=1; }
  done
  for option in --help --version; do
    printf '%s\n' "$text" | grep -q -- "$option" || { echo "$name: $option is not described" >&2; status=1; }
  done
  head -n 1 "$page" | grep -q "\"stirling $version\"" ||
    { echo "$name: the title line does not name stirling $version" >&2; status=1; }
done
exit $status
