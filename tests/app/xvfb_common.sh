# The common part of the scenario tests on Xvfb, sourced by a script that
# has set prog (the program), out (the artefacts folder) and work_name (the
# prefix of its scratch folder), and may set screen (the display's size,
# 1280x800 when not): a free display with Xvfb on it, the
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
  Xvfb ":$n" -screen 0 "${screen:-1280x800}x24" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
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
# The accented letters on keys of their own (keys of the multimedia row,
# unused here), as on an Italian keyboard: xdotool otherwise types each by
# binding it to a spare key for a moment, and a program busy when the
# binding goes back reads the key without it and loses the letter.
if command -v xkbcomp >/dev/null; then
  i=240
  keys=""
  for l in agrave egrave eacute igrave ograve ugrave; do
    keys="$keys; s/^( *key <I$i> \{).*/\1 [ $l, ${l^} ] };/"
    i=$((i + 1))
  done
  xkbcomp -xkb "$DISPLAY" - 2>/dev/null | sed -E "${keys#; }" | xkbcomp -w 0 - "$DISPLAY" 2>/dev/null
fi

data="$work/dati"
export CONTABILITA_HOME="$data"
export XDG_STATE_HOME="$work/state"
# Nothing shared with a scenario running at the same time: temporary files
# (page files, spreadsheets), the toolkit's settings and runtime folder in
# the scratch folder too.
mkdir -p "$work/tmp" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
export TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"

# ---- the program idle ------------------------------------------------------------
# The processor time (ns) of every thread of the program, the X server and
# the window manager, summed in CPU; BUSY set when one of those threads is
# running, waiting for a processor or for the disk.  Read with builtins
# alone: no process is started.
cpu_() {
  local p f line t
  CPU=0 BUSY=""
  for p in ${ppid_:-} ${xpid:-} ${wmpid:-}; do
    for f in /proc/"$p"/task/*/stat; do
      read -r line 2>/dev/null <"$f" || continue
      line=${line##*) }
      case ${line%% *} in R | D) BUSY=1 ;; esac
    done
    for f in /proc/"$p"/task/*/schedstat; do
      read -r t _ 2>/dev/null <"$f" && CPU=$((CPU + t))
    done
  done
}
# Waits up to $1 seconds (default 30) for the program to be idle: the
# program, the X server and the window manager asleep, and no processor time
# used by them over three samples in a row, 60 ms.  That is enough: a key
# or click sent before is in the server's socket, and each step of the
# chain (server, program and its threads, window manager) wakes the next at
# once; the program's own timers are of zero delay, but for the clock's,
# once a second, and a caret blinking twice a second leaves gaps enough.
# Fails (1) when they never rest that long.
idle() {
  local n=$(( ${1:-30} * 50 )) quiet=0 last=-1 i
  for ((i = 0; i < n; i++)); do
    cpu_
    if [ -z "$BUSY" ] && [ "$CPU" = "$last" ]; then
      quiet=$((quiet + 1))
      [ "$quiet" -ge 3 ] && return 0
    else
      quiet=0
    fi
    last=$CPU
    sleep 0.02
  done
  return 1
}
shot() { import -window root "$out/$1.png" || fail "screenshot $1"; }
changed() { compare -metric AE -crop "$3" "$out/$1.png" "$out/$2.png" null: 2>&1 | cut -d' ' -f1; }
# Waits up to 30 seconds for a visible window whose name matches $1; prints its id.
waitwin() {
  local id
  for _ in $(seq 300); do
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
  idle
}
# Answers the newest box whose title matches $1 with the key $2; the
# windows given after them (dialogs open before the box, whose title may
# match too) are passed over, so the key waits for the box itself.  Each
# key goes once the box has the focus, and the box is waited for until it
# has gone.
answer() {
  local box="" w ex=(-e "$main") a
  for a in "${@:3}"; do ex+=(-e "$a"); done
  idle
  for _ in $(seq 300); do
    box=$(progwins "$1" | grep -v -x "${ex[@]}" | tail -1)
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
    idle
    xdotool key "$2"
    for _ in $(seq 50); do
      xdotool search --onlyvisible --name "" 2>/dev/null | grep -q "^$box\$" || { idle; return 0; }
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
  idle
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
# if any, is answered.  Under a window manager MX, MY are set first.
opencompany() {
  local sel
  start
  MX=0 MY=0
  [ -n "${wmpid:-}" ] && mainorigin
  xdotool mousemove $((MX + 36)) $((MY + 60)) click 1
  sel=$(waitwin "Seleziona Azienda") || fail "Seleziona Azienda does not open"
  focus "$sel"
  xdotool type "1"
  xdotool key Return
  idle
  # a box, over the selection or after it
  [ -z "$(progwins "." | grep -v -x -e "$main" -e "$sel")" ] || answer "" Return "$sel"
  waitgone "$sel" || fail "Seleziona Azienda stays open"
  focus "$main"
}
# Types a text into the focused field, then Tab.
field() { xdotool type --delay 40 "$1"; xdotool key Tab; idle; }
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
# The folder the program works in: where it holds its station's slot (the
# company's folder, or the archived year's; none without a company).
inside() {
  local f l
  for f in /proc/"$ppid_"/fd/*; do
    l=$(readlink "$f" 2>/dev/null) || continue
    case "$l" in */POSTAZIONI.LCK) dirname "$l"; return ;; esac
  done
}
