#!/usr/bin/env bash
# Runs a packed installer under Wine on a virtual X display, clicks through
# the wizard with xdotool and keeps screenshots of every step, then shows
# what landed in the Wine prefix.
#
#   tests/ui/screenshots.sh INSTALLER OUT_DIR [normal|english|cancel|damaged]
#
# normal   page 1, page 2, the wait window, the completion box, the finish-time
#          command's window; then files, links, registry and INSTALL.LOG
# english  the same with /LANG=en: the windows in English
# cancel   page 1, then Cancel: nothing may be written
# damaged  the error box at start; Finish must fail: no "安装完毕", no log
# Needs Xvfb, xdotool, ImageMagick (import), lnkinfo, a CJK font.
# QUILL_TOOL: the quill tool for decoding INSTALL.LOG (optional).
set -uo pipefail
installer=$(realpath "$1")
out=$(realpath -m "$2")
mode=${3:-normal}
mkdir -p "$out"
# The windows' titles as the installer's language has them.
args=() wizard_title=安装程序 notice_title=提示 wait_title=正在处理数据
if [ "$mode" = english ]; then
  args=(/LANG=en) wizard_title=Setup notice_title=Notice wait_title=Working
fi

# Everything runs in one Wine session with a virtual display: Xvfb, Wine and
# the installer end with it.
if [ -z "${QUILL_WINE_SESSION:-}" ]; then
  arch=win32
  file -b "$installer" | grep -q 'PE32+' && arch=win64
  exec "$(dirname "$0")/../../scripts/wine-session" --arch "$arch" --display -- "$0" "$installer" "$out" "$mode"
fi
run=$QUILL_WINE_SESSION

fail() { echo "FAIL: $*"; status=1; }
status=0
# A screenshot once the screen has stopped changing: under emulation a
# window takes seconds to paint. The wait window is caught while it is up.
shot() {  # name [now]
  local a=$run/shot-a.ppm b=$run/shot-b.ppm
  import -window root "$a"
  for _ in $(seq 40); do
    [ -n "${2:-}" ] && break
    sleep 0.5
    import -window root "$b"
    cmp -s "$a" "$b" && break
    mv "$b" "$a"
  done
  convert "$a" "$out/$1.png" && echo "screenshot: $out/$1.png"
}
wait_window() {  # name-pattern seconds -> window id
  local w
  for _ in $(seq $(( $2 * 5 ))); do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.2
  done
  return 1
}
click() {  # window x y (client coordinates)
  xdotool mousemove --window "$1" "$2" "$3" click 1
  sleep 0.5
}

if [ "$mode" = damaged ]; then
  # The script block's deflate data, a little after the payload start.
  cp "$installer" "$run/setup.exe"
  printf '\xff\xff\xff\xff' | dd of="$run/setup.exe" bs=1 seek=$((364544 + 32 + 4 + 14)) conv=notrunc 2>/dev/null
  installer=$run/setup.exe
fi
timeout 300 "$WINELOADER" "$installer" "${args[@]}" &
setup=$!

if [ "$mode" = damaged ]; then
  box=$(wait_window "安装《LumetoMIS》系统" 60) || fail "no error box at start"
  sleep 1; shot damaged-1-error-box
  xdotool key --window "$box" Return; sleep 1
fi
wizard=$(wait_window "$wizard_title" 60) || { fail "no wizard window"; exit 1; }
sleep 1
shot "$mode-page1"
if [ "$mode" = cancel ]; then
  click "$wizard" 542 359   # 取消(&C)
  wait "$setup"
  [ -d "$WINEPREFIX/drive_c/Program Files/示例记事本" ] && fail "cancel wrote the destination"
  [ -z "$(find "$HOME" "$WINEPREFIX/drive_c/users" -name '*.lnk' 2>/dev/null)" ] || fail "cancel wrote links"
  echo "cancel: nothing written"
  exit $status
fi

click "$wizard" 352 310   # 我同意
click "$wizard" 376 359   # 下一步>(&N)
shot "$mode-page2"
click "$wizard" 465 359   # 完成(&F)
# The wait window shows while the worker installs; catch it while it is up.
for i in $(seq 20); do
  if xdotool search --onlyvisible --name "$wait_title" >/dev/null 2>&1; then shot "$mode-wait-window" now; break; fi
  sleep 0.1
done

if [ "$mode" = damaged ]; then
  box=$(wait_window "提示" 60) || fail "no error box at Finish"
  sleep 1; shot damaged-2-finish-error
  xdotool key --window "$box" Return
  wait "$setup"
  dest="$WINEPREFIX/drive_c/Program Files/示例记事本"
  [ -f "$dest/INSTALL.LOG" ] && fail "INSTALL.LOG written after a failed install"
  xdotool search --name "安装完毕" >/dev/null 2>&1 && fail "completion box shown"
  echo "damaged: error shown at start and at Finish, no INSTALL.LOG"
  exit $status
fi

box=$(wait_window "$notice_title" 120) || fail "no completion box"
sleep 1
shot "$mode-done-box"
xdotool key --window "$box" Return
# The finish-time command opens the read-me file in the shell's program for
# .txt files.
if wait_window "自述.txt - " 60 >/dev/null; then
  sleep 1; shot "$mode-finish-command"
else
  shot "$mode-after-finish"; fail "no window titled 自述.txt after Finish (the finish-time command)"
fi

dest="$WINEPREFIX/drive_c/Program Files/示例记事本"
echo "== files in $dest"
(cd "$dest" && find . -type f | sort) || fail "no destination"
[ -f "$dest/INSTALL.LOG" ] || fail "no INSTALL.LOG"
echo "== shell links"
find "$HOME" "$WINEPREFIX/drive_c/users" -name '*.lnk' 2>/dev/null | sort -u | while read -r link; do
  echo "-- ${link#"$run"/}"
  lnkinfo "$link" 2>/dev/null | grep -E 'Local path|Command line arguments|Working directory|Icon location' || true
done
echo "== registry"
timeout 60 "$WINELOADER" regedit /E "$run/uninstall.reg" \
  'HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\示例记事本' 2>/dev/null
iconv -f UTF-16 -t UTF-8 "$run/uninstall.reg" 2>/dev/null | tr -d '\r' || fail "no Uninstall key"
timeout 60 "$WINELOADER" regedit /E "$run/assoc.reg" 'HKEY_CLASSES_ROOT\QuillDemo.Note' 2>/dev/null
iconv -f UTF-16 -t UTF-8 "$run/assoc.reg" 2>/dev/null | tr -d '\r' || fail "no file association"
if [ -n "${QUILL_TOOL:-}" ] && [ -f "$dest/INSTALL.LOG" ]; then
  echo "== INSTALL.LOG"
  "$QUILL_TOOL" log "$dest/INSTALL.LOG"
fi
exit $status
