#!/usr/bin/env bash
# The real program on a real X server (Xvfb), driven as a person would:
# a mouse click on a menu title opens its popup, the keyboard (F10, Left,
# Down, Enter) chooses "Informazioni" in the "?" menu, Alt+F4 asks
# "Fine Lavoro ?" and Enter closes the program with exit code 0.  While it
# waits idle it must not use the processor.  Screenshots go to the
# artefacts folder.  Exit 77 (skipped) when no X server can be started.
#
#   smoke_xvfb.sh PROGRAM ARTEFACTS_FOLDER
set -u
prog=$1
out=$2
mkdir -p "$out"

skip() { echo "SKIPPED: $*"; exit 77; }
fail() {
  echo "FAIL: $*"
  [ -n "${DISPLAY:-}" ] && import -window root "$out/failure.png" 2>/dev/null
  exit 1
}
for tool in Xvfb xdotool import compare; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (tools/setup-deps.sh installs it)"
done

work=$(mktemp -d /tmp/ctb_smoke.XXXXXX)
xpid=""
ppid_=""
cleanup() {
  [ -n "$ppid_" ] && kill "$ppid_" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A display number nobody uses.
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "${display:-}" ] || skip "no free display number"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xpid=$!
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  kill -0 "$xpid" 2>/dev/null || skip "Xvfb does not start: $(cat "$work/xvfb.log")"
  sleep 0.1
done
[ -e "/tmp/.X11-unix/X${display#:}" ] || skip "Xvfb does not start"
export DISPLAY=$display
unset QT_QPA_PLATFORM

# A fresh data folder with an accented name, as a user may have.
export CONTABILITA_HOME="$work/Dati Società"
export XDG_STATE_HOME="$work/state"
"$prog" >"$work/program.log" 2>&1 &
ppid_=$!

shot() { import -window root "$out/$1.png" || fail "screenshot $1"; }
# Waits for a window whose title matches; prints its id.
waitwin() {
  local id
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$ppid_" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
# Differing pixels between two screenshots in a region (WxH+X+Y).
changed() { compare -metric AE -crop "$3" "$out/$1.png" "$out/$2.png" null: 2>&1 | cut -d' ' -f1; }

main=$(waitwin "Contabilit") || fail "the main window does not appear: $(cat "$work/program.log")"
sleep 1
shot 01-main

# Idle: the process uses (almost) no processor time in two seconds.
ticks() { awk '{print $14 + $15}' "/proc/$ppid_/stat"; }
t0=$(ticks); sleep 2; t1=$(ticks)
idle=$((t1 - t0))
echo "processor ticks in 2 idle seconds: $idle"
[ "$idle" -le 10 ] || fail "the idle program uses the processor ($idle ticks in 2 s)"

# A real mouse click on the first title of the menu bar opens its popup.
xdotool mousemove 28 12 click 1
sleep 0.7
shot 02-menu-click
px=$(changed 01-main 02-menu-click 300x200+0+30)
echo "pixels changed under the menu bar: $px"
[ "${px:-0}" -gt 500 ] || fail "a click on the menu bar opens no popup"
xdotool key Escape; sleep 0.3; xdotool key Escape; sleep 0.5

# The keyboard: F10 enters the menu bar, Left goes round to "?", Down and
# Enter choose "Informazioni".
xdotool key F10; sleep 0.5
xdotool key Left; sleep 0.5
shot 03-menu-keyboard
xdotool key Down; sleep 0.3
xdotool key Return
about=$(waitwin "Informazioni sul programma") || fail "Informazioni does not open"
sleep 0.5
shot 04-about
# Without a window manager nobody gives a new window the keyboard focus.
# Enter on the focused "Sistema" opens the system box; Enter closes it;
# Escape closes the about box.
other() { xdotool search --onlyvisible --name "Contabilit" 2>/dev/null | grep -v "^$main\$" | tail -1; }
xdotool windowfocus --sync "$about" 2>/dev/null
xdotool key Return; sleep 0.8
sys=$(other)
[ -n "$sys" ] || fail "\"Sistema\" opens no box"
shot 05-sistema
xdotool windowfocus --sync "$sys" 2>/dev/null
xdotool key Return; sleep 0.5
xdotool windowfocus --sync "$about" 2>/dev/null
xdotool key Escape; sleep 0.7
xdotool search --onlyvisible --name "Informazioni sul programma" >/dev/null 2>&1 && fail "the about box does not close"

# Closing: Alt+F4 asks "Fine Lavoro ?"; Enter (Yes) ends the program.
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus "$main" 2>/dev/null
xdotool key alt+F4; sleep 0.8
shot 06-fine-lavoro
box=$(other)
[ -n "$box" ] || fail "\"Fine Lavoro ?\" does not appear"
xdotool windowfocus --sync "$box" 2>/dev/null
xdotool key Return
for _ in $(seq 50); do kill -0 "$ppid_" 2>/dev/null || break; sleep 0.1; done
kill -0 "$ppid_" 2>/dev/null && fail "the program does not end after Yes"
wait "$ppid_"; code=$?
ppid_=""
[ "$code" -eq 0 ] || fail "exit code $code: $(cat "$work/program.log")"
echo "PASS: screenshots in $out"
