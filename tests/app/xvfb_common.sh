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
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

for n in $(seq 191 240); do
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
other() { xdotool search --onlyvisible --name "." 2>/dev/null | grep -v "^$main\$" | tail -1; }
focus() { xdotool windowfocus --sync "$1" 2>/dev/null; sleep 0.3; }
# Answers the newest box whose title matches $1 with the key $2; a window
# given as $3 (a dialog with the same title, open before the box) is passed
# over, so the key waits for the box itself.  Each key goes once the box
# has the focus, and the box is waited for until it has gone.
answer() {
  local box="" w
  for _ in $(seq 150); do
    box=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -v -x -e "$main" -e "${3:-none}" | tail -1)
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
  xdotool mousemove 640 600 2>/dev/null
  "$prog" >>"$work/program.log" 2>&1 &
  ppid_=$!
  waitwin "Contabilit" >/dev/null || fail "the main window does not appear"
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


