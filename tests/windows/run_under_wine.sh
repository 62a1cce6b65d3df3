#!/usr/bin/env bash
# The Windows programs run under wine on the committed fixtures, as a user on Windows runs them:
# in a folder holding stirling.dat, output to the console.
#
#   tests/windows/run_under_wine.sh WINDOWS_BUILD [LINUX_BUILD]
#
# WINDOWS_BUILD holds stirling.exe and stirling-plot.exe (make windows). With LINUX_BUILD, which
# holds stirling and stirling-plot, every run is also compared with the Linux program on the same
# input: the same exit status, the same bytes on both streams once CRLF is read as LF, and the
# same picture byte for byte. Without wine the checks are skipped (exit status 0), not failed.
#
# Windows writes the console streams in text mode, so every line of the report and of a message
# must end in CRLF; the input is read the same with LF, CRLF and CR line ends.
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
windows_build=$(cd "${1:?usage: run_under_wine.sh WINDOWS_BUILD [LINUX_BUILD]}" && pwd)
linux_build=""
[ -n "${2:-}" ] && linux_build=$(cd "$2" && pwd)

stirling_exe=$windows_build/stirling.exe
plot_exe=$windows_build/stirling-plot.exe

# Linked statically: the programs import only DLLs that every Windows has, none of the
# compiler's runtime (libstdc++, libgcc, winpthread).
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
for exe in "$stirling_exe" "$plot_exe"; do
  [ -f "$exe" ] || { echo "missing $exe (make windows)" >&2; exit 1; }
  dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
  [ -n "$dlls" ] || { echo "$exe: no imported DLL found by $objdump" >&2; exit 1; }
  foreign=$(grep -v -i -x -E 'kernel32\.dll|msvcrt\.dll|ucrtbase\.dll|api-ms-win-[a-z0-9-]+\.dll|advapi32\.dll|user32\.dll|shell32\.dll|ntdll\.dll|bcrypt\.dll' <<<"$dlls")
  if [ -n "$foreign" ]; then
    echo "FAIL: $(basename "$exe") needs DLLs Windows does not have: $foreign"
    exit 1
  fi
done
echo "Linked statically: both programs import only system DLLs"

wine=${WINE:-$(command -v wine || command -v wine64 || true)}
[ -z "$wine" ] && [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64
if [ -z "$wine" ]; then
  echo "Windows tests skipped: wine not found (Debian: wine wine64)"
  exit 0
fi
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
# Every run under wine is bounded: a hang (a dialog wine waits on, a stuck wine server) fails its
# check after two minutes instead of taking the whole CI run.
wine_bounded() { timeout 120 "$wine" "$@"; }
xmllint=$(command -v xmllint || true)
[ -n "$xmllint" ] || echo "The XML checks of the pictures are skipped: no xmllint (Debian: libxml2-utils)"

if [ -n "$linux_build" ]; then
  for exe in "$linux_build/stirling" "$linux_build/stirling-plot"; do
    [ -x "$exe" ] || { echo "missing $exe (make build)" >&2; exit 1; }
  done
fi

# One fresh wine prefix for the whole run, in a folder of this process alone; its wine server
# is kept up between the runs and ended with the folder.
work=$(mktemp -d "${TMPDIR:-/tmp}/stirling_wine_XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
finish() {
  "$wineserver" -k 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
echo "wine prefix: booting $WINEPREFIX"
# A first boot of a prefix now and then fails on a loaded machine and succeeds when tried again
# in a fresh one: that is the setting up, not a check, so it is tried three times, and the last
# attempt's words are shown if none boots.
booted=no
for attempt in 1 2 3; do
  if timeout 600 "$wine" wineboot --init >"$work/wineboot.log" 2>&1; then
    booted=yes
    break
  fi
  echo "wineboot failed (attempt $attempt of 3)" >&2
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
done
if [ "$booted" != yes ]; then
  echo "wineboot failed three times; the last attempt said:" >&2
  tail -n 20 "$work/wineboot.log" >&2
  exit 1
fi
"$wineserver" -p

failures=0
checks=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
check() {  # check DESCRIPTION CONDITION...
  local what=$1
  shift
  checks=$((checks + 1))
  "$@" || fail "$what"
}
same_file() { cmp -s "$1" "$2"; }
# Line-end filters, of standard input or of the files named.
lf_to_crlf() { sed 's/$/\r/' "$@"; }
crlf_to_lf() { sed 's/\r$//' "$@"; }
listing() { (cd "$1" && ls -A | tr '\n' ' '); }

# run EXE DIR: runs EXE in DIR; its streams go to DIR.out and DIR.err, its status to DIR.status.
run() {
  local exe=$1 dir=$2 status=0
  case "$exe" in
    *.exe) (cd "$dir" && wine_bounded "$exe") >"$dir.out" 2>"$dir.err" || status=$? ;;
    *) (cd "$dir" && "$exe") >"$dir.out" 2>"$dir.err" || status=$? ;;
  esac
  echo "$status" >"$dir.status"
}

new_dir() { mktemp -d "$work/run_XXXXXX"; }

# The Windows run in WIN against the Linux run in LIN of the same program on the same input.
same_as_linux() {
  local what=$1 win=$2 lin=$3
  check "$what: exit status as on Linux" same_file "$win.status" "$lin.status"
  check "$what: standard output as on Linux" same_file <(crlf_to_lf "$win.out") "$lin.out"
  check "$what: standard error as on Linux" same_file <(crlf_to_lf "$win.err") "$lin.err"
}

# Every line a Windows program writes to the console ends in CRLF, and no CR stands elsewhere.
crlf_only() {
  [ ! -s "$1" ] || same_file "$1" <(tr -d '\r' <"$1" | lf_to_crlf)
}

# The input DAT with the line end END (lf, crlf or cr) in place of its own.
with_line_ends() {
  local dat=$1 end=$2
  case "$end" in
    lf) crlf_to_lf "$dat" ;;
    crlf) crlf_to_lf "$dat" | lf_to_crlf ;;
    cr) crlf_to_lf "$dat" | tr '\n' '\r' ;;
  esac
}

# 1. The whole report of the example and of every golden fixture, with each of the three line
#    ends in the input.
pairs=("$root/examples/stirling.dat" "$root/tests/fixtures/example_report.txt")
for dat in "$root"/tests/golden/*.dat; do
  [ -e "$dat" ] && pairs+=("$dat" "${dat%.dat}.report")
done
for ((k = 0; k < ${#pairs[@]}; k += 2)); do
  dat=${pairs[k]} golden=${pairs[k + 1]} name=$(basename "${pairs[k]}")
  [ -f "$golden" ] || { fail "$name: no golden report $golden"; continue; }
  for end in lf crlf cr; do
    dir=$(new_dir)
    with_line_ends "$dat" "$end" >"$dir/stirling.dat"
    run "$stirling_exe" "$dir"
    check "$name ($end): exit status 0" [ "$(cat "$dir.status")" = 0 ]
    if ! same_file "$dir.out" <(lf_to_crlf "$golden"); then
      fail "$name ($end): the report is not the golden one in CRLF lines"
      diff <(crlf_to_lf "$dir.out") "$golden" | head -20
      head -3 "$dir.err"
    fi
    checks=$((checks + 1))
  done
done

# 2. Every fixture of the process tests, notices and refusals included, gives what the Linux
#    program gives, and so do the inputs that only Windows could read differently.
if [ -n "$linux_build" ]; then
  for dat in "$root"/tests/fixtures/*.dat "$root"/tests/windows/fixtures/*.dat; do
    [ -e "$dat" ] || continue
    name=$(basename "$dat")
    win=$(new_dir) lin=$(new_dir)
    cp "$dat" "$win/stirling.dat"
    cp "$dat" "$lin/stirling.dat"
    run "$stirling_exe" "$win"
    run "$linux_build/stirling" "$lin"
    same_as_linux "$name" "$win" "$lin"
    check "$name: CRLF lines on standard output" crlf_only "$win.out"
    check "$name: CRLF lines on standard error" crlf_only "$win.err"
  done
fi

# 3. No stirling.dat: one message and exit status 1, from both programs, and no picture.
missing=$'stirling.dat: cannot open: No such file or directory\r\n'
for exe in "$stirling_exe" "$plot_exe"; do
  name=$(basename "$exe")
  dir=$(new_dir)
  run "$exe" "$dir"
  check "$name without stirling.dat: exit status 1" [ "$(cat "$dir.status")" = 1 ]
  check "$name without stirling.dat: the message" [ "$(cat "$dir.err"; echo .)" = "$missing." ]
  check "$name without stirling.dat: nothing on standard output" [ ! -s "$dir.out" ]
  check "$name without stirling.dat: no file written" [ -z "$(listing "$dir")" ]
done

# 4. The picture replaces an old one, parses as XML, and is the Linux picture byte for byte.
old_picture="an old picture"
for dat in "$root/examples/stirling.dat" "$root"/tests/golden/*.dat; do
  [ -e "$dat" ] || continue
  name=$(basename "$dat")
  dir=$(new_dir)
  cp "$dat" "$dir/stirling.dat"
  printf '%s' "$old_picture" >"$dir/stirling.svg"
  run "$plot_exe" "$dir"
  check "$name picture: exit status 0" [ "$(cat "$dir.status")" = 0 ]
  check "$name picture: the line on standard output" \
    [ "$(cat "$dir.out"; echo .)" = $'stirling.svg written\r\n.' ]
  check "$name picture: the folder holds the input and the picture alone" \
    [ "$(listing "$dir")" = "stirling.dat stirling.svg " ]
  check "$name picture: the old picture is replaced" [ "$(cat "$dir/stirling.svg")" != "$old_picture" ]
  if [ -n "$xmllint" ]; then
    check "$name picture: xmllint parses it" "$xmllint" --noout --nonet "$dir/stirling.svg"
  fi
  if [ -n "$linux_build" ]; then
    lin=$(new_dir)
    cp "$dat" "$lin/stirling.dat"
    run "$linux_build/stirling-plot" "$lin"
    check "$name picture: the bytes of the Linux picture" same_file "$dir/stirling.svg" "$lin/stirling.svg"
  fi
done

# 5. A refused input leaves the old picture as it was, and no temporary file beside it.
dir=$(new_dir)
printf '300 1\r\n400 2\r\n' >"$dir/stirling.dat"
printf '%s' "$old_picture" >"$dir/stirling.svg"
run "$plot_exe" "$dir"
check "too few states: exit status 1" [ "$(cat "$dir.status")" = 1 ]
check "too few states: one line on standard error" [ "$(crlf_to_lf "$dir.err" | wc -l)" = 1 ]
check "too few states: CRLF line on standard error" crlf_only "$dir.err"
check "too few states: the old picture is kept" [ "$(cat "$dir/stirling.svg")" = "$old_picture" ]
check "too few states: no other file" [ "$(listing "$dir")" = "stirling.dat stirling.svg " ]
if [ -n "$linux_build" ]; then
  lin=$(new_dir)
  cp "$dir/stirling.dat" "$lin/stirling.dat"
  run "$linux_build/stirling-plot" "$lin"
  same_as_linux "too few states (picture)" "$dir" "$lin"
fi

# 6. A folder where the picture goes: the replacing fails, with one message and exit status 1,
#    and the temporary file written beside it is removed.
dir=$(new_dir)
cp "$root/examples/stirling.dat" "$dir/stirling.dat"
mkdir "$dir/stirling.svg"
run "$plot_exe" "$dir"
check "a folder in the picture's place: exit status 1" [ "$(cat "$dir.status")" = 1 ]
check "a folder in the picture's place: the message of Linux" \
  [ "$(crlf_to_lf "$dir.err")" = "stirling.svg: cannot write: Is a directory" ]
check "a folder in the picture's place: no temporary file left" \
  [ "$(listing "$dir")" = "stirling.dat stirling.svg " ]
check "a folder in the picture's place: the folder is kept" [ -d "$dir/stirling.svg" ]

# 7. A folder named stirling.dat is called a folder, as on Linux, by both programs.
for exe in "$stirling_exe" "$plot_exe"; do
  name=$(basename "$exe")
  dir=$(new_dir)
  mkdir "$dir/stirling.dat"
  run "$exe" "$dir"
  check "$name, a folder named stirling.dat: exit status 1" [ "$(cat "$dir.status")" = 1 ]
  check "$name, a folder named stirling.dat: the message of Linux" \
    [ "$(cat "$dir.err"; echo .)" = $'stirling.dat: cannot open: Is a directory\r\n.' ]
done

# 8. The replaced picture keeps the old one's attributes (here hidden and system), and one the
#    user marked read-only is refused with the message of Linux and left as it was.
attributes() { (cd "$1" && wine_bounded cmd /c attrib stirling.svg | tr -d '\r' | cut -c1-12); }
dir=$(new_dir)
cp "$root/examples/stirling.dat" "$dir/stirling.dat"
printf '%s' "$old_picture" >"$dir/stirling.svg"
(cd "$dir" && wine_bounded cmd /c attrib +h +s stirling.svg)
before=$(attributes "$dir")
run "$plot_exe" "$dir"
check "a hidden system picture: exit status 0" [ "$(cat "$dir.status")" = 0 ]
check "a hidden system picture: replaced" [ "$(cat "$dir/stirling.svg")" != "$old_picture" ]
check "a hidden system picture: its attributes kept ($before)" [ "$(attributes "$dir")" = "$before" ]
check "a hidden system picture: no other file" [ "$(listing "$dir")" = "stirling.dat stirling.svg " ]
dir=$(new_dir)
cp "$root/examples/stirling.dat" "$dir/stirling.dat"
printf '%s' "$old_picture" >"$dir/stirling.svg"
(cd "$dir" && wine_bounded cmd /c attrib +r stirling.svg)
run "$plot_exe" "$dir"
check "a read-only picture: exit status 1" [ "$(cat "$dir.status")" = 1 ]
check "a read-only picture: the message of Linux" \
  [ "$(cat "$dir.err"; echo .)" = $'stirling.svg: cannot write: Permission denied\r\n.' ]
check "a read-only picture: left as it was" [ "$(cat "$dir/stirling.svg")" = "$old_picture" ]
check "a read-only picture: no other file" [ "$(listing "$dir")" = "stirling.dat stirling.svg " ]

# 9. The platform layer called directly (tests/windows/platform_test.cpp): every system call of
#    a replacement failing, or leaving a stale error, in turn; short writes; the temporary names
#    taken; a file another program holds; signals while writing; the table opened.
platform_test=$windows_build/platform_test.exe
if [ -f "$platform_test" ]; then
  dir=$(new_dir)
  status=0
  (cd "$dir" && wine_bounded "$platform_test") >"$dir.out" 2>&1 || status=$?
  grep -v '^platform layer: ' "$dir.out" | head -40
  check "the platform layer's own checks (exit status $status; $(tail -1 "$dir.out"))" [ "$status" = 0 ]
else
  fail "missing $platform_test (make windows)"
fi

echo "Windows tests under wine: $checks checks, $failures failed"
[ "$failures" -eq 0 ]
