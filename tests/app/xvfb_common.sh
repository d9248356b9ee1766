# The common part of the scenario tests on Xvfb, sourced by a script that
# has set prog (the program), out (the artefacts folder) and work_name (the
# prefix of its scratch folder): a free display with Xvfb on it, the
# program's data folder in a scratch folder, and the helpers that drive the
# program (start, waitwin, other, focus, answer, field, shot, dump,
# gencompany, opencompany).
# Exits 77 (skipped) when a tool is missing or no X server starts.  The
# artefacts folder is made, and emptied of the screenshots of a past run.
mkdir -p "$out"
rm -f "$out"/*.png
skip() { echo "SKIPPED: $*"; exit 77; }
fail() {
  echo "FAIL: $*"
  [ -n "${DISPLAY:-}" ] && import -window root "$out/failure.png" 2>/dev/null
  [ -n "${work:-}" ] && [ -f "$work/program.log" ] && cat "$work/program.log"
  exit 1
}
for tool in Xvfb xdotool import compare python3; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (tools/setup-deps.sh installs it)"
done

work=$(mktemp -d /tmp/${work_name}.XXXXXX)
xpid=""
ppid_=""
cleanup() {
  [ -n "$ppid_" ] && kill "$ppid_" 2>/dev/null
  # The server is waited for: a dying one still holds its abstract socket,
  # and the next scenario's program, given the same number, would connect
  # to it and be dropped.
  if [ -n "$xpid" ]; then
    kill "$xpid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$xpid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A free display: two scripts started at the same moment may both see a
# number free, but only one server gets its lock file (made atomically by
# Xvfb, holding its pid); the other dies, or finds another pid in the lock,
# and tries the next number.  The numbers are tried from a point that
# depends on the script's pid, so that simultaneous runs seldom meet.
display=""
first=$(( $$ % 50 ))
for i in $(seq 0 49); do
  n=$(( 191 + (first + i) % 50 ))
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  # -noreset: the server would otherwise start over each time its last
  # client leaves (the probe below, a screenshot), and a program connecting
  # in that moment is refused.
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  xpid=$!
  for _ in $(seq 100); do
    kill -0 "$xpid" 2>/dev/null || break
    # Ours only once it holds the lock file and a client reaches it (a
    # server of another run still dying on that number may hold its socket).
    [ -e "/tmp/.X11-unix/X$n" ] && [ "$(tr -d ' ' <"/tmp/.X$n-lock" 2>/dev/null)" = "$xpid" ] &&
      DISPLAY=":$n" xdotool getdisplaygeometry >/dev/null 2>&1 && { display=":$n"; break; }
    sleep 0.1
  done
  [ -n "$display" ] && break
  kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null
  xpid=""
done
[ -n "$display" ] || skip "Xvfb does not start on a free display: $(cat "$work/xvfb.log")"
export DISPLAY=$display
unset QT_QPA_PLATFORM

data="$work/dati"
export CONTABILITA_HOME="$data"
export XDG_STATE_HOME="$work/state"

shot() { import -window root "$out/$1.png" || fail "screenshot $1"; }
changed() { compare -metric AE -crop "$3" "$out/$1.png" "$out/$2.png" null: 2>&1 | cut -d' ' -f1; }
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
# The newest top window of the program other than the frame (a box or dialog).
other() { progwins "." | grep -v "^$main\$" | tail -1; }
# The visible windows whose name matches $1: under a window manager (whose
# frames are windows too, most without a name) the program's own alone.
progwins() {
  if [ -n "${wmpid:-}" ]; then xdotool search --all --onlyvisible --pid "$ppid_" --name "${1:-.}" 2>/dev/null
  else xdotool search --onlyvisible --name "$1" 2>/dev/null; fi
}
# Under a window manager (startwm) the window is activated through it.
focus() {
  if [ -n "${wmpid:-}" ]; then xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1" 2>/dev/null
  else xdotool windowfocus --sync "$1" 2>/dev/null; fi
  sleep 0.3
}
# Answers the newest box whose title matches $1 with the key $2; a window
# given as $3 (a dialog with the same title, open before the box) is passed
# over, so the key waits for the box itself.  Each key goes once the box
# has the focus, and the box is waited for until it has gone.
answer() {
  local box="" w
  for _ in $(seq 150); do
    box=$(progwins "$1" | grep -v -x -e "$main" -e "${3:-none}" | tail -1)
    [ -n "$box" ] && break
    kill -0 "$ppid_" 2>/dev/null || fail "the program ended waiting for \"$1\""
    sleep 0.1
  done
  [ -n "$box" ] || fail "no box \"$1\" to answer"
  for _ in 1 2 3; do
    for _ in $(seq 30); do
      xdotool windowfocus "$box" 2>/dev/null
      sleep 0.1
      w=$(xdotool getwindowfocus 2>/dev/null)
      [ "$w" = "$box" ] && break
    done
    sleep 0.2
    xdotool key "$2"
    for _ in $(seq 50); do
      xdotool search --onlyvisible --name "" 2>/dev/null | grep -q "^$box\$" || { sleep 0.3; return 0; }
      sleep 0.1
    done
  done
  fail "the box \"$1\" does not close"
}
start() {
  local try
  xdotool mousemove 640 600 2>/dev/null
  # A program refused by the display at its very start is started again
  # (twice at most); any other early end is a failure.
  for try in 1 2 3; do
    "$prog" >>"$work/program.log" 2>&1 &
    ppid_=$!
    waitwin "Contabilit" >/dev/null && break
    kill -0 "$ppid_" 2>/dev/null && fail "the main window does not appear"
    grep -q "could not connect to display" "$work/program.log" 2>/dev/null || fail "the main window does not appear"
    [ "$try" = 3 ] && fail "the main window does not appear"
    echo "the display refused the program; starting it again" >>"$work/program.log"
    sleep 0.5
  done
  sleep 1.2
  main=$(xdotool search --onlyvisible --name "Contabilit" 2>/dev/null | sort -n | head -1)
}
# The company generator's company 1 with $1 entries over the year in the
# data folder (the script has set gen).
gencompany() {
  [ -x "${gen:-}" ] || skip "the company generator ${gen:-} is not built"
  "$gen" "$1" "$data" >"$work/gen.log" 2>&1 || { cat "$work/gen.log"; fail "the company could not be generated"; }
}
# Starts the program and chooses company 1 as the user does ("Seleziona
# Azienda" on the bar, its code, Enter); a box about the company's settings,
# if any, is answered.
opencompany() {
  local sel
  start
  xdotool mousemove 36 60 click 1
  sel=$(waitwin "Seleziona Azienda") || fail "Seleziona Azienda does not open"
  sleep 0.5
  focus "$sel"
  xdotool type "1"
  xdotool key Return
  sleep 2
  [ -z "$(other)" ] || answer "" Return
  focus "$main"
}
# Types a text into the focused field, then Tab.
field() { xdotool type --delay 40 "$1"; xdotool key Tab; sleep 0.4; }
# Reads a table of the company folder: "FIELD=value;FIELD=value" per record.
dump() {
  python3 - "$data/AZ1/$1.DBF" <<'PYEOF'
import sys
d = open(sys.argv[1], 'rb').read()
n = int.from_bytes(d[4:8], 'little'); hl = int.from_bytes(d[8:10], 'little'); rl = int.from_bytes(d[10:12], 'little')
fields = []; off = 32; pos = 1
while d[off] != 0x0D:
    name = d[off:off + 11].split(b'\0')[0].decode(); ln = d[off + 16]
    fields.append((name, pos, ln)); pos += ln; off += 32
for i in range(n):
    rec = d[hl + i * rl: hl + (i + 1) * rl]
    if rec[0:1] == b'*':
        continue
    print(';'.join('%s=%s' % (f, rec[p:p + l].decode('cp1252').strip()) for f, p, l in fields))
PYEOF
}



# ---- waiting on conditions (no fixed sleeps where a condition tells) --------
# Waits up to $2 seconds (default 20) for a visible window other than the
# frame whose name matches $1; prints its id.
waitname() {
  local id t=$(( ${2:-20} * 10 ))
  for _ in $(seq "$t"); do
    id=$(progwins "$1" | grep -v "^${main:-x}\$" | tail -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$ppid_" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
# Waits up to $2 seconds (default 20) for the window $1 to go.
waitgone() {
  local t=$(( ${2:-20} * 10 ))
  for _ in $(seq "$t"); do
    xdotool search --onlyvisible --name "" 2>/dev/null | grep -q "^$1\$" || return 0
    sleep 0.1
  done
  return 1
}
# Waits up to $2 seconds (default 30) for the file $1 to exist, not empty.
waitfile() {
  local t=$(( ${2:-30} * 10 ))
  for _ in $(seq "$t"); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
# Fails when the program has shown its error box or written an error log:
# a window named "ERRORE PROGRAMMA" or one holding the error's heading
# buttons, or an "Errore.log" not empty anywhere in the scratch folder.
noerror() {
  local log
  xdotool search --onlyvisible --name "ERRORE PROGRAMMA" >/dev/null 2>&1 && fail "an error box at $1"
  log=$(find "$work" -iname "errore.log" -size +0c 2>/dev/null | head -1)
  [ -z "$log" ] || { cat "$log" | tr '\r' '\n' | head -40; fail "Errore.log written at $1 ($log)"; }
  kill -0 "$ppid_" 2>/dev/null || fail "the program ended at $1"
}
# Starts openbox on the display (the system's settings and themes); skips
# the script when it is missing.  The frame then starts maximised under its
# title bar: mainorigin gives its client area's origin (MX, MY).
startwm() {
  command -v openbox >/dev/null || skip "openbox is not installed (tools/setup-deps.sh installs it)"
  command -v xwininfo >/dev/null || skip "xwininfo is not installed (x11-utils)"
  XDG_CONFIG_DIRS=/etc/xdg XDG_DATA_DIRS=/usr/local/share:/usr/share XDG_CONFIG_HOME="$work/wm" \
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wmpid=$!
  for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
    kill -0 "$wmpid" 2>/dev/null || skip "openbox does not start: $(cat "$work/openbox.log")"
    sleep 0.1
  done
  command -v xprop >/dev/null || { sleep 1.5; return 0; }
  skip "openbox does not start"
}
# (xwininfo: xdotool's position counts a reparenting manager's frame twice).
winorigin() {
  local info
  info=$(xwininfo -id "$1" 2>/dev/null)
  WX=$(echo "$info" | awk '/Absolute upper-left X/ {print $4}')
  WY=$(echo "$info" | awk '/Absolute upper-left Y/ {print $4}')
}
mainorigin() { winorigin "$main"; MX=$WX; MY=$WY; }
