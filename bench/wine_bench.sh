#!/usr/bin/env bash
# The ~300 MB install tree of make_tree.py installed under Wine (wine64)
# several ways in the same run, each in a fresh prefix through
# scripts/wine-run:
#
#   quill    quill.exe install setup.exe --dest 'C:\Program Files\QB'
#   stream   the same with --one-stream: each file inflated as one stream
#            on one thread
#   nsis     an NSIS installer of the same files (Unicode, amd64-unicode
#            stub, SetCompressor zlib, silent), run as
#            nsis-setup.exe /S /D=C:\Program Files\NB
#   startup  a wine-run of `cmd /c exit` and one of `quill.exe --help`:
#            what Wine itself costs per run (the smaller median is taken off
#            for the figures "without start-up")
#
# Each run's clock starts when wine-run has copied the prefix (the last step
# of its QUILL_WINE_SETUP hook) and stops when wine-run returns, so it holds
# the program and Wine's start and shutdown (the wineserver exits), but not
# the copy of the prefix nor the removal of the installed files. The three
# contenders are interleaved; every run's installed tree is counted (files
# and bytes) and the first one of each is compared with the source byte for
# byte, so an installer that loses a file cannot win.
#
# Given the i686 build (-w build/win32), quill.exe runs in a 32-bit Wine under
# i386 emulation, whose timings say nothing about a real machine: then only
# quill and stream are measured, for their ratio (no NSIS; -s 0.1 keeps the
# runs short).
#
# Usage: bench/wine_bench.sh [-r RUNS] [-s SCALE] [-q QUILL] [-w WINBUILD] [-d DATA]
#   RUNS      runs per contender; medians are reported (default 3)
#   SCALE     passed to make_tree.py, to try the script on a small tree (default 1)
#   QUILL     the Linux quill tool that packs (default build/default/src/cli/quill)
#   WINBUILD  the Windows build with quill.exe and quill-stub.exe
#             (default build/win64, x86_64; build/win32 for the i686 one)
#   DATA      where the tree and the installers go (default build/bench-data)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
runs=3
scale=1
quill=$repo/build/default/src/cli/quill
win=$repo/build/win64
data=$repo/build/bench-data
while getopts "r:s:q:w:d:" opt; do
  case $opt in
    r) runs=$OPTARG ;;
    s) scale=$OPTARG ;;
    q) quill=$OPTARG ;;
    w) win=$OPTARG ;;
    d) data=$OPTARG ;;
    *) sed -n '2,25p' "$0"; exit 2 ;;
  esac
done
win=$(cd "$win" && pwd)
quill_exe=$win/src/cli/quill.exe
stub=$win/src/quill-stub.exe
with_nsis=1
arch=win64
if ! file -b "$quill_exe" | grep -q 'PE32+'; then
  with_nsis=
  arch=win32
fi
for tool in "$quill" "$quill_exe" "$stub" python3 /usr/lib/wine/wine64 ${with_nsis:+makensis}; do
  [ -x "$tool" ] || command -v "$tool" >/dev/null ||
    { echo "wine_bench: $tool is missing (apt-get install nsis wine64; build the win64 preset)" >&2; exit 1; }
done
mkdir -p "$data"
data=$(cd "$data" && pwd)
work=$data/wine-$arch
mkdir -p "$work"
wine_run=$repo/scripts/wine-run

# ---- helpers ----

now() { date +%s.%N; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.3f", m}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
winpath() { echo "Z:${1//\//\\}"; }
# "FILES BYTES" of a tree, the package's own files and the logs left out.
census() {
  find "$1" -type f ! -name setup.ini ! -name .complete ! -name INSTALL.LOG -printf '%s\n' |
    awk '{n++; s+=$1} END {printf "%d %d", n, s}'
}

# run_timed LABEL PROGRAM ARGS...: runs the program through wine-run with the
# prefix kept; sets $elapsed to the seconds from the end of the prefix copy to
# the end of wine-run and $last_run to the kept run folder.
last_run=
elapsed=
# A failed check leaves the kept run folder (about 1 GB) behind otherwise.
trap 'if [ -n "$last_run" ]; then rm -rf "$last_run"; fi' EXIT
run_timed() {
  local label=$1 start=$work/start.txt err=$work/wine.err t1 rc
  shift
  rm -f "$start"
  last_run=
  set +e
  QUILL_WINE_KEEP=1 QUILL_WINE_TIMEOUT=900 QUILL_WINE_SETUP="date +%s.%N >'$start'" \
    "$wine_run" "$@" >"$work/$label.out" 2>"$err"
  rc=$?
  t1=$(now)
  set -e
  last_run=$(sed -n 's/^wine-run: kept //p' "$err")
  if [ "$rc" -ne 0 ] || [ ! -s "$start" ]; then
    echo "wine_bench: $label failed with $rc:" >&2
    cat "$work/$label.out" "$err" >&2
    exit 1
  fi
  elapsed=$(awk -v b="$t1" '{printf "%.3f", b - $1}' "$start")
}

# check_install LABEL DEST-FOLDER FIRST: the installed tree against the source.
check_install() {
  local label=$1 dest=$2 first=$3 got
  [ -d "$dest" ] || { echo "wine_bench: $label installed nothing into $dest" >&2; exit 1; }
  got=$(census "$dest")
  if [ "$got" != "$want" ]; then
    echo "wine_bench: $label installed $got (files bytes), the tree has $want" >&2
    exit 1
  fi
  if [ "$first" = 1 ]; then
    diff -r -x setup.ini -x .complete -x INSTALL.LOG "$tree" "$dest" >/dev/null ||
      { echo "wine_bench: the tree $label installed differs from the source" >&2; exit 1; }
  fi
}

# ---- the tree and the two installers ----

tree=$data/install-tree
if [ ! -f "$tree/.complete" ]; then
  rm -rf "$tree"
  echo "wine_bench: generating the install tree (once)" >&2
  python3 "$here/make_tree.py" install "$tree" --scale "$scale"
  touch "$tree/.complete"
fi
want=$(census "$tree")

# The package carries the Windows stub, so that it is the installer a user
# would run; quill.exe install reads only its payload.
setup=$work/quill-setup.exe
if [ ! -f "$setup" ] || [ "$tree/.complete" -nt "$setup" ] || [ "$stub" -nt "$setup" ] || [ "$quill" -nt "$setup" ]; then
  echo "wine_bench: packing with quill" >&2
  "$quill" pack "$tree" -o "$setup" --stub "$stub" >/dev/null
fi

# NSIS: the same files, every one compressed with zlib on its own (not
# solid), as quill compresses them. InstallDir matches /D= as well, since
# /D= is read only when unquoted and Wine quotes an argument with a blank.
nsis=$work/nsis-setup.exe
nsi=$work/nsis-setup.nsi
cat >"$nsi" <<EOF
Unicode true
Target amd64-unicode
SetCompressor zlib
SilentInstall silent
RequestExecutionLevel admin
Name "Quill benchmark"
OutFile "$nsis"
InstallDir "\$PROGRAMFILES64\\NB"
Section
  SetOutPath "\$INSTDIR"
  File /r /x setup.ini /x .complete "$tree/*"
SectionEnd
EOF
if [ -n "$with_nsis" ] && { [ ! -f "$nsis" ] || [ "$tree/.complete" -nt "$nsis" ] ||
                            ! cmp -s "$nsi" "$work/nsis-setup.built.nsi"; }; then
  echo "wine_bench: building the NSIS installer" >&2
  rm -f "$nsis"
  makensis -V2 -INPUTCHARSET UTF8 "$nsi" >"$work/makensis.out" 2>&1 ||
    { cat "$work/makensis.out" >&2; exit 1; }
  cp "$nsi" "$work/nsis-setup.built.nsi"
fi

echo "quill.exe: $quill_exe"
[ -z "$with_nsis" ] || echo "makensis: $(makensis -VERSION)"
echo "machine: $(nproc) cores, load average before: $(load)"
echo "tree: $(echo "$want" | awk '{printf "%d files, %d bytes", $1, $2}')"
echo "installers: quill $(stat -c %s "$setup") bytes${with_nsis:+, NSIS $(stat -c %s "$nsis") bytes}"

# ---- the runs ----

cat "$setup" "$quill_exe" ${with_nsis:+"$nsis"} >/dev/null  # a warm page cache for all
# The first run of wine-run makes the prefix template; it is not timed.
"$wine_run" "$quill_exe" --help >/dev/null 2>&1 || true
cmd_exe=$(ls -d "$repo/build/wine/template-$arch/prefix/drive_c/windows/system32/cmd.exe")

q=() o=() n=() s=() v=()
for ((i = 0; i < runs; i++)); do
  first=$((i == 0 ? 1 : 0))
  run_timed startup "$cmd_exe" /c exit
  s+=("$elapsed")
  rm -rf "$last_run"
  run_timed help "$quill_exe" --help
  v+=("$elapsed")
  rm -rf "$last_run"; sync
  run_timed quill "$quill_exe" install "$(winpath "$setup")" --dest 'C:\Program Files\QB'
  q+=("$elapsed")
  check_install quill "$last_run/prefix/drive_c/Program Files/QB" "$first"
  rm -rf "$last_run"; sync
  run_timed stream "$quill_exe" install "$(winpath "$setup")" --dest 'C:\Program Files\QB' --one-stream
  o+=("$elapsed")
  check_install stream "$last_run/prefix/drive_c/Program Files/QB" "$first"
  rm -rf "$last_run"; sync
  [ -n "$with_nsis" ] || continue
  run_timed nsis "$nsis" /S '/D=C:\Program Files\NB'
  n+=("$elapsed")
  check_install nsis "$last_run/prefix/drive_c/Program Files/NB" "$first"
  rm -rf "$last_run"; sync
done

qm=$(median "${q[@]}"); om=$(median "${o[@]}"); cm=$(median "${s[@]}"); vm=$(median "${v[@]}")
# What is taken off as Wine's start-up: the smaller of the two trivial runs,
# which keeps the net figures on the side of the larger program time.
sm=$(printf '%s\n' "$cm" "$vm" | sort -g | head -1)
net() { awk -v n="$1" -v q="$2" -v s="$sm" 'BEGIN {if (q > s) printf "%.2f", (n - s) / (q - s); else print "n/a (under the start-up median)"}'; }
line() { printf '  %-26s median %7.3f s  without start-up %7.3f s   runs: %s\n' "$1" "$2" \
  "$(awk -v a="$2" -v b="$sm" 'BEGIN {printf "%.3f", a - b}')" "$3"; }
printf '\n%s, %d runs each, interleaved; every install: %s files, %s bytes (checked)\n' \
  "$arch" "$runs" "${want% *}" "${want#* }"
printf '  (clock: from the end of the prefix copy to the end of wine-run, wineserver exit included)\n'
printf '  %-26s median %7.3f s   runs: %s\n' "Wine start-up (cmd /c exit)" "$cm" "${s[*]}"
printf '  %-26s median %7.3f s   runs: %s\n' "quill.exe --help" "$vm" "${v[*]}"
line "quill.exe install" "$qm" "${q[*]}"
line "quill.exe --one-stream" "$om" "${o[*]}"
printf '  one stream / pieces: %s as measured, %s without start-up\n' "$(ratio "$om" "$qm")" "$(net "$om" "$qm")"
if [ -n "$with_nsis" ]; then
  nm=$(median "${n[@]}")
  line "NSIS zlib /S" "$nm" "${n[*]}"
  printf '  NSIS / quill: %s as measured (target: at least 2.00), %s without start-up (target: at least 2.50)\n' \
    "$(ratio "$nm" "$qm")" "$(net "$nm" "$qm")"
fi
echo
echo "load average after: $(load)"
