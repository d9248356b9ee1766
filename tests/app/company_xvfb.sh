#!/usr/bin/env bash
# A company from nothing, in the real program on a real X server (Xvfb),
# by mouse and keys: from an empty data folder "Archivio Aziende" (menu
# "Aziende"), F1 creates company 1 with an accented name, its folder AZ1
# and its ten tables; "Seleziona Azienda" (the bar's first button) opens
# it: the folder becomes the program's current folder and the company
# popups of the menu bar turn on; a restart reopens it; F3 in the register
# deletes it, its folder goes and no company is current.  The name keeps
# its accent in the table (Windows-1252, as typed).  Screenshots go to the
# artefacts folder.  Exit 77 (skipped) when no X server can be started.
#
#   company_xvfb.sh PROGRAM ARTEFACTS_FOLDER
set -u
prog=$1
out=$2

work_name=ctb_company
source "$(dirname "$0")/xvfb_common.sh"

gone() {
  for _ in $(seq 50); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}
# The newest top window of the program other than the frame (a message box);
# the boxes of this script are answered by it, whatever their title.
other() { xdotool search --onlyvisible --name "Contabilit|Aziende|Azienda|Seleziona|Creazione|Cancella" 2>/dev/null | grep -v "^$main\$" | tail -1; }
# Answers the newest box with a key: waits for it (the machine may be
# slow), and presses again when it did not close.
answer() {
  local box=""
  for _ in $(seq 100); do
    box=$(other)
    [ -n "$box" ] && break
    kill -0 "$ppid_" 2>/dev/null || fail "the program ended waiting for \"$1\""
    sleep 0.1
  done
  [ -n "$box" ] || fail "no box to answer ($1)"
  idle
  for _ in 1 2 3; do
    focus "$box"
    xdotool key "$2"
    for _ in $(seq 30); do
      xdotool search --onlyvisible --name "" 2>/dev/null | grep -q "^$box\$" || { idle; return 0; }
      sleep 0.1
    done
  done
  fail "the box of \"$1\" does not close"
}
stop() {
  xdotool windowactivate --sync "$main" 2>/dev/null || focus "$main"
  xdotool key alt+F4
  answer "Fine Lavoro ?" Return
  for _ in $(seq 50); do kill -0 "$ppid_" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$ppid_" 2>/dev/null && fail "the program does not end after Yes"
  wait "$ppid_"
  ppid_=""
}
# The company popups' titles on the menu bar, left of "Agenda".
menubar="520x22+60+0"

# ---- 1. an empty data folder: no company --------------------------------
start
shot 01-no-company
[ -z "$(inside)" ] || fail "without a company the program works in $(inside)"

# "Archivio Aziende": a click on the menu title "Aziende", its first item.
xdotool mousemove 28 12 click 1; idle
xdotool key Down Return
idle
shot 02-register-empty
# The register is a child window of the frame: its list has the focus.
px=$(changed 01-no-company 02-register-empty 600x300+20+120)
[ "${px:-0}" -gt 1000 ] || fail "Archivio Aziende does not open"

# F1: the company dialog; the name typed with its accent; Alt+S saves.
focus "$main"
xdotool key F1
dlg=$(waitwin "Nuova Azienda") || fail "F1 opens no company dialog"
idle
focus "$dlg"
xdotool type --delay 60 "caffè rossi"
idle
shot 03-new-company
# The other four tabs, for the record: a click on each, then back to the first.
eval "$(xdotool getwindowgeometry --shell "$dlg")"
t=2
for x in 255 395 530 670; do
  xdotool mousemove $((X + x)) $((Y + 20)) click 1; idle
  shot "03-tab$t"; t=$((t + 1))
done
xdotool mousemove $((X + 90)) $((Y + 20)) click 1; idle
focus "$dlg"
xdotool key alt+s
src=$(waitwin "Creazione Nuova Azienda") || fail "saving asks for no source company"
shot 04-copy-from
focus "$src"
xdotool key Return                       # "&CONFERMA" with 0: nothing to copy
idle
shot 05-created
answer "Azienda Creata !" Return
for t in CLIENTI FORNITO PIACON CAUCON CODIVA REGIVA PRGIVA CESPITI PRINOTA PRINOTA2; do
  [ -f "$data/AZ1/$t.DBF" ] && [ -f "$data/AZ1/$t.CDX" ] || fail "AZ1/$t is missing"
done
python3 - "$data/AZIENDE.DBF" <<'EOF' || fail "the company record does not hold the name as typed"
import sys
d = open(sys.argv[1], 'rb').read()
n = int.from_bytes(d[4:8], 'little'); hl = int.from_bytes(d[8:10], 'little')
assert n == 1, n
rec = d[hl:hl + 200]
assert b'CAFF\xc8 ROSSI' in rec, rec[:80]
EOF

# ---- 2. "Seleziona Azienda": the bar's first button -----------------------
shot 06-before-select
xdotool mousemove 36 60 click 1
xdotool mousemove 640 600              # away: a tooltip is a window too
sel=$(waitwin "Seleziona Azienda") || fail "Seleziona Azienda does not open"
focus "$sel"
xdotool type "1"
xdotool key Return
idle
# The missing settings of the new company, in one alert.
answer "settings" Return
idle
shot 07-selected
[ "$(inside)" = "$data/AZ1" ] || fail "the company folder is not current: $(inside)"
[ -f "$data/AZIENDA.MEM" ] || fail "AZIENDA.MEM not written"
px=$(changed 06-before-select 07-selected "$menubar")
echo "menu bar pixels changed by the selection: $px"
[ "${px:-0}" -gt 100 ] || fail "the company popups do not turn on"
stop

# ---- 3. a restart reopens it -----------------------------------------------
start
answer "settings" Return                 # the start-up check of the settings
shot 08-restarted
[ "$(inside)" = "$data/AZ1" ] || fail "the restart does not reopen company 1: $(inside)"
px=$(changed 01-no-company 08-restarted "$menubar")
[ "${px:-0}" -gt 100 ] || fail "after the restart the company popups are off"

# ---- 4. F3 deletes it --------------------------------------------------------
xdotool mousemove 28 12 click 1; idle
xdotool key Down Return
idle
shot 09-register
px=$(changed 08-restarted 09-register 600x300+20+120)
[ "${px:-0}" -gt 1000 ] || fail "Archivio Aziende does not open again"
focus "$main"
xdotool key F3
dlg=$(waitwin "Cancella Azienda") || fail "F3 opens no dialog"
idle
focus "$dlg"
xdotool key alt+c
answer "Sei sicuro" alt+s                # "&Sì": No is preselected
idle
shot 10-deleted
answer "Azienda Cancellata !" Return
[ -d "$data/AZ1" ] && fail "the company folder is still there"
[ -f "$data/AZIENDA.MEM" ] && fail "AZIENDA.MEM is still there"
[ -z "$(inside)" ] || fail "after the deletion the program works in $(inside)"
idle
shot 11-no-company-again
px=$(changed 01-no-company 11-no-company-again "$menubar")
echo "menu bar pixels against the start: $px"
[ "${px:-0}" -lt 100 ] || fail "the company popups stay on after the deletion"
stop
echo "PASS: screenshots in $out"
