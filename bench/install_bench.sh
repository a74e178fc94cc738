#!/usr/bin/env bash
# Throughput and memory of `quill install` and `quill pack`, each measured
# side by side with the usual tools on the same data in the same run:
#
#   install  quill install of a ~300 MB package whose largest file holds two
#            thirds of its bytes  vs  pigz -dc | tar x  of a tar.gz of the
#            same tree and a plain tar x of it uncompressed (the file
#            system's own pace), all writing into the same file system; and
#            quill install --one-stream, each file inflated as one stream
#   rss      peak resident memory of quill install with a 1 GiB file
#   pack     quill pack -j2 (and -j1) of the pack tree  vs  tar c | pigz -6
#            -p 2 (and gzip -6, one thread), plus a check that -j1, -j2 and
#            -j8 write the same bytes
#   pack-large  the same on the install tree (one 200 MB file)
#   md5      quill install of the install package  vs  the same package with
#            the StoredMD5 of its records emptied: what checking the raw
#            blocks against their digests costs
#   many     quill pack -j2 and quill install of 20,000 small files, with
#            their peak memory; the install vs  pigz -dc | tar x
#   script   peak memory and time of quill list and verify of installers
#            with large scripts: 40,000, 160,000 and 170,000 records with long
#            paths, and a script that inflates to 200 MiB (the last two beyond
#            the tool's bound of 32 MiB)
#
# Usage: bench/install_bench.sh [-r RUNS] [-s SCALE] [-q QUILL] [-d DATA] [install|rss|pack|pack-large|md5|many|script ...]
#   RUNS   runs per measurement; medians are reported (default 5)
#   SCALE  passed to make_tree.py, to try the script on small trees (default 1)
#   QUILL  the quill tool, an optimised build (default build/bench/src/cli/quill)
#   DATA   where the generated trees and packages go (default build/bench-data)
# The trees are generated once and reused; remove DATA to start afresh.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
runs=5
scale=1
quill=$repo/build/bench/src/cli/quill
data=$repo/build/bench-data
while getopts "r:s:q:d:" opt; do
  case $opt in
    r) runs=$OPTARG ;;
    s) scale=$OPTARG ;;
    q) quill=$OPTARG ;;
    d) data=$OPTARG ;;
    *) sed -n '2,20p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
what=("${@:-install rss pack pack-large many}")
# shellcheck disable=SC2206
what=(${what[*]})

for tool in "$quill" pigz gzip tar python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "install_bench: $tool is missing (scripts/setup installs the packages)" >&2; exit 1; }
done
quill=$(cd "$(dirname "$quill")" && pwd)/$(basename "$quill")
# The interpreter itself: a version manager's wrapper would be timed with it.
python=$(python3 -c 'import sys; print(sys.executable)')
mkdir -p "$data"
data=$(cd "$data" && pwd)
scratch=$data/scratch
scratch_time=$data/time.txt

# ---- helpers ----

now() { date +%s.%N; }
# "WALL CPU": the seconds the command took and the processor seconds (user
# plus system) it used, its output thrown away. On a loaded machine the CPU
# figure still shows what a contender costs.
timed() {
  local t0 t1 cpu=$scratch_time
  t0=$(now)
  /usr/bin/time -f '%U %S' -o "$cpu" "$@" >/dev/null 2>&1 ||
    { echo "install_bench: failed: $*" >&2; "$@" >/dev/null; exit 1; }
  t1=$(now)
  awk -v a="$t0" -v b="$t1" '{printf "%.3f %.2f", b - a, $1 + $2}' "$cpu"
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.3f", m}'; }
walls() { printf '%s\n' "$@" | cut -d' ' -f1; }
cpus() { printf '%s\n' "$@" | cut -d' ' -f2; }
# One result line: label, bytes handled, then the "WALL CPU" pairs of the runs.
report() {
  local label=$1 bytes=$2 w c
  shift 2
  # shellcheck disable=SC2046
  w=$(median $(walls "$@")); c=$(median $(cpus "$@"))
  # shellcheck disable=SC2046
  printf '  %-22s median %7.3f s %7s MB/s  CPU %6.2f s   runs: %s\n' "$label" "$w" "$(mbps "$bytes" "$w")" \
    "$c" "$(echo $(walls "$@"))"
}
mbps() { awk -v n="$1" -v s="$2" 'BEGIN {printf "%.1f", n / 1048576 / s}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
# The bytes of a tree's files, setup.ini left out.
tree_bytes() { find "$1" -type f ! -name setup.ini -printf '%s\n' | awk '{s+=$1} END {print s}'; }
# Reads a tree once so that every contender starts from a warm page cache.
warm() { find "$1" -type f -print0 | xargs -0 cat >/dev/null; }
peak_rss_kb() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}

tree() {  # tree KIND: generates it once
  local dir=$data/$1-tree
  if [ ! -f "$dir/.complete" ]; then
    rm -rf "$dir"
    echo "install_bench: generating the $1 tree (once)" >&2
    python3 "$here/make_tree.py" "$1" "$dir" --scale "$scale"
    touch "$dir/.complete"
  fi
  echo "$dir"
}

package() {  # package KIND: packs the tree once
  local dir exe=$data/$1.exe
  dir=$(tree "$1")
  if [ ! -f "$exe" ] || [ "$dir/.complete" -nt "$exe" ] || [ "$quill" -nt "$exe" ]; then
    "$quill" pack "$dir" -o "$exe" 2>/dev/null
  fi
  echo "$exe"
}

machine_dest() { echo "$1/drive_c/Program Files/基准测试软件"; }

# tar_gz DIR TGZ: the tree as a tar.gz for pigz and tar, made once; with a
# third argument, as a plain tar too.
tar_gz() {
  [ -f "$2" ] && [ "$2" -nt "$1/.complete" ] ||
    tar -C "$1" --exclude=setup.ini --exclude=.complete -cf - . | pigz -6 >"$2"
  [ -z "${3:-}" ] || { [ -f "$3" ] && [ "$3" -nt "$1/.complete" ]; } ||
    tar -C "$1" --exclude=setup.ini --exclude=.complete -cf "$3" .
}

# install_and_tar EXE TGZ DIR RUN [TAR]: one quill install of EXE and one
# pigz | tar of TGZ, timed into the caller's q and t; the first run's install
# is checked against DIR. With TAR, also a quill install --one-stream and a
# plain tar x of TAR, into o and u.
install_and_tar() {
  rm -rf "$scratch"; mkdir -p "$scratch/tar"; sync
  q+=("$(timed "$quill" install "$1" --root "$scratch/machine")")
  [ "$4" != 0 ] || check_installed "$3" "$scratch/machine"
  rm -rf "$scratch/machine"; sync
  t+=("$(timed bash -c "pigz -dc '$2' | tar -x -C '$scratch/tar'")")
  [ -n "${5:-}" ] || return 0
  rm -rf "$scratch/tar"; mkdir -p "$scratch/tar"; sync
  o+=("$(timed "$quill" install "$1" --root "$scratch/machine" --one-stream)")
  [ "$4" != 0 ] || check_installed "$3" "$scratch/machine"
  rm -rf "$scratch/machine"; sync
  u+=("$(timed tar -x -f "$5" -C "$scratch/tar")")
}

# check_installed DIR MACHINE: the installed tree must be the generated one,
# byte for byte.
check_installed() {
  diff -r -x setup.ini -x .complete -x INSTALL.LOG "$1" "$(machine_dest "$2")" >/dev/null ||
    { echo "install_bench: the installed tree differs from the source" >&2; exit 1; }
}

echo "quill: $quill"
echo "machine: $(nproc) cores, load average before: $(load)"

# ---- install ----

bench_install() {
  local dir exe tgz tarball bytes q=() t=() o=() u=() i
  dir=$(tree install)
  exe=$(package install)
  tgz=$data/install.tar.gz
  tarball=$data/install.tar
  tar_gz "$dir" "$tgz" "$tarball"
  bytes=$(tree_bytes "$dir")
  warm "$dir"; cat "$exe" "$tgz" "$tarball" >/dev/null
  for ((i = 0; i < runs; i++)); do
    install_and_tar "$exe" "$tgz" "$dir" "$i" "$tarball"
  done
  rm -rf "$scratch"
  local qm tm om um
  # shellcheck disable=SC2046
  qm=$(median $(walls "${q[@]}")); tm=$(median $(walls "${t[@]}"))
  # shellcheck disable=SC2046
  om=$(median $(walls "${o[@]}")); um=$(median $(walls "${u[@]}"))
  printf '\ninstall: %d files, %d bytes installed; package %d bytes, tar.gz %d bytes\n' \
    "$(find "$dir" -type f ! -name setup.ini ! -name .complete | wc -l)" "$bytes" \
    "$(stat -c %s "$exe")" "$(stat -c %s "$tgz")"
  report "quill install" "$bytes" "${q[@]}"
  report "pigz -dc | tar x" "$bytes" "${t[@]}"
  report "quill --one-stream" "$bytes" "${o[@]}"
  report "tar x (uncompressed)" "$bytes" "${u[@]}"
  printf '  quill / pigz and tar speed: %s (target: at least 3.00)\n' "$(ratio "$tm" "$qm")"
  printf '  quill / plain tar x speed: %s (target: at least 0.60)\n' "$(ratio "$um" "$qm")"
  printf '  quill / quill --one-stream speed: %s\n' "$(ratio "$om" "$qm")"
  rm -rf "$scratch"; mkdir -p "$scratch"
  printf '  peak RSS of this install: %s KB\n' "$(peak_rss_kb "$quill" install "$exe" --root "$scratch/machine")"
  rm -rf "$scratch"
}

# ---- the digest check of raw blocks ----

bench_md5() {
  local dir exe plain bytes with=() without=() i
  dir=$(tree install)
  exe=$(package install)
  plain=$data/install-no-md5.exe
  # The same installer with every StoredMD5 of its script emptied (an empty
  # digest is not checked); the blocks stay as they are.
  "$python" - "$exe" "$plain" <<'EOF'
import struct, sys, zlib
STUB = 364544
data = open(sys.argv[1], "rb").read()
(length,) = struct.unpack_from("<i", data, STUB + 32)
member = data[STUB + 36:STUB + 36 + length]
text = zlib.decompress(member[10:-8], -15).decode("gbk")
lines = []
for line in text.split("\r\n"):
    if line.startswith("FILE") and "=" in line:
        fields = line.split(",")
        fields[5] = ""  # StoredMD5; the generated names hold no comma
        line = ",".join(fields)
    lines.append(line)
raw = "\r\n".join(lines).encode("gbk")
c = zlib.compressobj(-1, zlib.DEFLATED, -15, 9)
member = (b"\x1f\x8b\x08\0\0\0\0\0\0\0" + c.compress(raw) + c.flush() +
          struct.pack("<II", zlib.crc32(raw), len(raw)))
open(sys.argv[2], "wb").write(data[:STUB + 32] + struct.pack("<i", len(member)) + member +
                              data[STUB + 36 + length:])
EOF
  bytes=$(tree_bytes "$dir")
  warm "$dir"; cat "$exe" "$plain" >/dev/null
  for ((i = 0; i < runs; i++)); do
    rm -rf "$scratch"; mkdir -p "$scratch"; sync
    with+=("$(timed "$quill" install "$exe" --root "$scratch/a")")
    rm -rf "$scratch/a"; sync
    without+=("$(timed "$quill" install "$plain" --root "$scratch/b")")
  done
  rm -rf "$scratch" "$plain"
  printf '\nmd5: install of the install package, raw blocks checked against StoredMD5 or not\n'
  report "StoredMD5 checked" "$bytes" "${with[@]}"
  report "StoredMD5 emptied" "$bytes" "${without[@]}"
  # shellcheck disable=SC2046
  printf '  CPU checked / emptied: %s   wall: %s\n' \
    "$(ratio "$(median $(cpus "${with[@]}"))" "$(median $(cpus "${without[@]}"))")" \
    "$(ratio "$(median $(walls "${with[@]}"))" "$(median $(walls "${without[@]}"))")"
}

# ---- peak memory ----

bench_rss() {
  local exe r=() i
  exe=$(package rss)
  for ((i = 0; i < (runs < 3 ? runs : 3); i++)); do
    rm -rf "$scratch"; mkdir -p "$scratch"
    r+=("$(peak_rss_kb "$quill" install "$exe" --root "$scratch/machine")")
  done
  rm -rf "$scratch"
  local kb
  kb=$(printf '%s\n' "${r[@]}" | sort -n | tail -1)
  printf '\nrss: install of a %d-byte file from a %d-byte package\n' \
    "$(tree_bytes "$(tree rss)")" "$(stat -c %s "$exe")"
  printf '  peak RSS, worst of %d runs: %d KB = %.1f MB (target: under 32 MB)   runs: %s\n' \
    "${#r[@]}" "$kb" "$(awk -v k="$kb" 'BEGIN {print k / 1024}')" "${r[*]}"
}

# ---- pack ----

bench_pack() {  # bench_pack KIND: the pack tree (300 files), or the install tree (one 200 MB file)
  local kind=$1 dir bytes p2=() p1=() t=() g=() i
  dir=$(tree "$kind")
  bytes=$(tree_bytes "$dir")
  warm "$dir"
  local list=$data/pack-files.txt
  (cd "$dir" && find . -type f ! -name setup.ini ! -name .complete | sort) >"$list"
  for ((i = 0; i < runs; i++)); do
    p2+=("$(timed "$quill" pack "$dir" -o "$data/pack-j2.exe" -j 2)")
    t+=("$(timed bash -c "tar -C '$dir' -cf - -T '$list' | pigz -6 -p 2 >/dev/null")")
    p1+=("$(timed "$quill" pack "$dir" -o "$data/pack-j1.exe" -j 1)")
    g+=("$(timed bash -c "cd '$dir' && xargs -d '\n' cat <'$list' | gzip -6 >/dev/null")")
    cmp "$data/pack-j1.exe" "$data/pack-j2.exe" ||
      { echo "install_bench: pack -j1 and -j2 wrote different bytes" >&2; exit 1; }
  done
  # Once: more threads than cores write the same bytes too.
  "$quill" pack "$dir" -o "$data/pack-j8.exe" -j 8 2>/dev/null
  cmp "$data/pack-j1.exe" "$data/pack-j8.exe" ||
    { echo "install_bench: pack -j1 and -j8 wrote different bytes" >&2; exit 1; }
  rm -f "$data/pack-j1.exe" "$data/pack-j8.exe"
  local m2 mt mg
  # shellcheck disable=SC2046
  m2=$(median $(walls "${p2[@]}")); mt=$(median $(walls "${t[@]}")); mg=$(median $(walls "${g[@]}"))
  printf '\npack (%s tree): %d files, %d bytes; -j1, -j2 and -j8 outputs identical (%d bytes)\n' "$kind" \
    "$(wc -l <"$list")" "$bytes" "$(stat -c %s "$data/pack-j2.exe")"
  report "quill pack -j2" "$bytes" "${p2[@]}"
  report "tar c | pigz -6 -p 2" "$bytes" "${t[@]}"
  report "quill pack -j1" "$bytes" "${p1[@]}"
  report "gzip -6 (one thread)" "$bytes" "${g[@]}"
  printf '  pack -j2 speed over tar | pigz -p 2: %s (target: at least 1.00), over gzip -6: %s\n' \
    "$(ratio "$mt" "$m2")" "$(ratio "$mg" "$m2")"
}

# ---- many files ----

bench_many() {
  local dir exe=$data/many.exe tgz=$data/many.tar.gz bytes p=() q=() t=() i
  dir=$(tree many)
  tar_gz "$dir" "$tgz"
  bytes=$(tree_bytes "$dir")
  warm "$dir"
  for ((i = 0; i < runs; i++)); do
    p+=("$(timed "$quill" pack "$dir" -o "$exe" -j 2)")
    install_and_tar "$exe" "$tgz" "$dir" "$i"
  done
  rm -rf "$scratch"
  printf '\nmany: %d files, %d bytes installed; package %d bytes\n' \
    "$(find "$dir" -type f ! -name setup.ini ! -name .complete | wc -l)" "$bytes" "$(stat -c %s "$exe")"
  report "quill pack -j2" "$bytes" "${p[@]}"
  report "quill install" "$bytes" "${q[@]}"
  report "pigz -dc | tar x" "$bytes" "${t[@]}"
  mkdir -p "$scratch"
  printf '  peak RSS: pack -j2 %s KB, install %s KB\n' "$(peak_rss_kb "$quill" pack "$dir" -o "$exe" -j 2)" \
    "$(peak_rss_kb "$quill" install "$exe" --root "$scratch/machine")"
  rm -rf "$scratch"
}

# ---- large scripts ----

# script_package EXE RECORDS PADDING: an installer (with a placeholder stub)
# of RECORDS file records with long paths and empty blocks, PADDING bytes of
# comment line behind its script; made once. Prints the script's length.
script_package() {
  "$python" - "$@" <<'EOF'
import os, struct, sys, zlib
out, records, padding = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
lines = ["[Paths]", "%SYSNAME%=基准测试软件", "%PDEST%=%PROGRAMFILES%\\基准测试软件", "[Files]",
         'FILE0=%NULL%,"setup.exe","setup.exe",364544,364544,,,,1,0,0',
         'FILE1=%NULL%,"setup.ini","setup.ini",0,0,,,,1,0,0']
for i in range(records):
    folder = f"%PDEST%\\组件{i % 97:02d}\\资源文件\\第{i % 13}部分\\本地化\\简体中文"
    name = f"长文件名的数据文件_{i:06d}.dat"
    lines.append(f'FILE{i + 2}={folder},"data\\{i % 97:02d}\\{name}","{name}",0,0,'
                 'D41D8CD98F00B204E9800998ECF8427E,D41D8CD98F00B204E9800998ECF8427E,,1,0,0')
text = ("\r\n".join(lines) + "\r\n").encode("gbk") + (b";" + b"x" * padding + b"\r\n" if padding else b"")
print(len(text))
if not os.path.exists(out):
    c = zlib.compressobj(-1, zlib.DEFLATED, -15, 9)
    member = (b"\x1f\x8b\x08\0\0\0\0\0\0\0" + c.compress(text) + c.flush() +
              struct.pack("<II", zlib.crc32(text), len(text) & 0xFFFFFFFF))
    marker = b"QuillMarker/Package/Boundary/v01"
    with open(out, "wb") as f:
        f.write(b"\0" * 364544 + marker + struct.pack("<i", len(member)) + member + marker * records)
EOF
}

# "KB SECONDS EXIT" of one run of a command, its output thrown away.
rss_time_exit() {
  local t0 t1 rc=0
  t0=$(now)
  /usr/bin/time -f '%M' -o "$scratch_time" "$@" >/dev/null 2>&1 || rc=$?
  t1=$(now)
  awk -v a="$t0" -v b="$t1" -v r="$rc" '{k = $1} END {printf "%d %.2f %d", k, b - a, r}' "$scratch_time"
}

bench_script() {
  local entry records padding exe text cmd kb secs rc worst slowest n=$((runs < 3 ? runs : 3)) i
  printf '\nscript: quill list and verify of installers with large scripts (worst of %d runs)\n' "$n"
  for entry in 40000:0 160000:0 170000:0 10:209715200; do
    records=${entry%%:*} padding=${entry#*:}
    exe=$data/script-$records-$padding.exe
    text=$(script_package "$exe" "$records" "$padding")
    for cmd in list verify; do
      worst=0 slowest=0
      for ((i = 0; i < n; i++)); do
        read -r kb secs rc <<<"$(rss_time_exit "$quill" "$cmd" "$exe")"
        [ "$kb" -gt "$worst" ] && worst=$kb
        slowest=$(awk -v a="$slowest" -v b="$secs" 'BEGIN {print (b > a) ? b : a}')
      done
      printf '  %-6s %6d records, %9d bytes of text: peak RSS %6.1f MB, %5.2f s, exit %d\n' "$cmd" "$records" \
        "$text" "$(awk -v k="$worst" 'BEGIN {print k / 1024}')" "$slowest" "$rc"
    done
  done
}

for w in "${what[@]}"; do
  case $w in
    install) bench_install ;;
    rss) bench_rss ;;
    pack) bench_pack pack ;;
    pack-large) bench_pack install ;;
    md5) bench_md5 ;;
    many) bench_many ;;
    script) bench_script ;;
    *) echo "install_bench: unknown benchmark $w (install, rss, pack, pack-large, md5, many, script)" >&2; exit 2 ;;
  esac
done
echo
echo "load average after: $(load)"
