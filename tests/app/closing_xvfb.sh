#!/usr/bin/env bash
# The year-end closing in the real program on a real X server (Xvfb), by
# mouse and keys, on a generated company with a year of entries: "Chiusura
# Gestione" from the Utility menu (the closing password chosen on first
# use, both questions answered, the date typed), the success box; then
# "Selezione Gestione" chooses "GESTIONE 2026" (its caption on the frame's
# background, the archive's folder in the status bar), the ledger
# "Mastrino Contabile" of the cash account is opened on the archived year,
# and "GESTIONE IN CORSO" is chosen again.  The tables of both folders are
# read back.  Screenshots go to the artefacts folder.  Exit 77 (skipped)
# when no X server can be started.
#
#   closing_xvfb.sh PROGRAM GEN_COMPANY ARTEFACTS_FOLDER
set -u
prog=$1
gen=$2
out=$3

work_name=ctb_closing
source "$(dirname "$0")/xvfb_common.sh"
# The generated company: 300 entries over the year 2026.
gencompany 300

others() { xdotool search --onlyvisible --name "." 2>/dev/null | grep -v "^$main\$"; }
# Presses a key in the newest box (after its screenshot) and waits for it to close.
press() {
  local box=""
  for _ in $(seq 150); do
    box=$(other)
    [ -n "$box" ] && break
    kill -0 "$ppid_" 2>/dev/null || fail "the program ended waiting for a box ($2)"
    sleep 0.1
  done
  [ -n "$box" ] || fail "no box to answer ($2)"
  idle
  shot "$2"
  focus "$box"
  xdotool key "$1"
  for _ in $(seq 50); do
    xdotool search --onlyvisible --name "" 2>/dev/null | grep -q "^$box\$" || { idle; return 0; }
    sleep 0.1
  done
  fail "the box of $2 does not close"
}
# Utility > the n-th item, by keys once the popup is open.
utility() {
  focus "$main"
  xdotool mousemove 322 9 click 1; idle
  for _ in $(seq "$1"); do xdotool key Down; idle; done
  shot "$2"
  xdotool key Return
  xdotool mousemove 640 790
  idle
}

before=$(dump PRINOTA | wc -l)
[ "$before" -gt 0 ] || fail "the generated company has no entries"

# ---- 0. the program, the company selected ---------------------------------------------
opencompany
xdotool mousemove 640 790
shot 00-company-open

# ---- 1. Chiusura Gestione ----------------------------------------------------------------
utility 4 10-utility-menu
for _ in 1 2; do                                 # the closing password, chosen and repeated
  pw=$(waitwin "Password Chiusura Gestione") || fail "Chiusura Gestione asks for no password"
  focus "$pw"
  xdotool type --delay 40 chiudi
  xdotool key Return
  idle
done
press Return 11-proceed-question                 # "PROCEDERE CON LA CHIUSURA GESTIONE ?" Yes
dlg=$(waitwin "Cambio Anno Contabile") || fail "the date of the year change is not asked"
idle
focus "$dlg"
xdotool key Home
xdotool type --delay 60 "31122026"
idle
shot 12-closing-date
xdotool key alt+c
idle
press Return 13-confirm-question                 # "CONFERMI CHIUSURA GESTIONE AL 31-12-2026 ?" Yes
box=""
for _ in $(seq 300); do                          # the progress dialog, then the final box
  box=$(xdotool search --onlyvisible --name "" 2>/dev/null | grep -v "^$main\$" | tail -1)
  if [ -n "$box" ]; then
    name=$(xdotool getwindowname "$box" 2>/dev/null)
    case "$name" in
      "Chiusura Gestione al"*) [ -f "$out/14-progress.png" ] || shot 14-progress ;;
      *) break ;;
    esac
  fi
  sleep 0.1
done
press Return 15-closing-done
[ -f "$data/AZ1/2026/PRINOTA.DBF" ] || fail "no archive 2026"
archived=$(dump 2026/PRINOTA | wc -l)
[ "$archived" -eq "$before" ] || fail "the archive holds $archived entries, not $before"
dump PRINOTA >"$work/openings.txt"
[ -s "$work/openings.txt" ] || fail "no opening entries"
grep -v "PNTDEL=20270101" "$work/openings.txt" && fail "the company holds entries other than the openings"
grep -q "NOTE=Apertura Conti Cliente" "$work/openings.txt" || fail "no customer's opening entry"
for w in CHIUSURA.LOG CHIUSURA.ARC CHIUSURA.NEW; do [ ! -e "$data/AZ1/$w" ] || fail "$w left behind"; done

# ---- 2. GESTIONE 2026 selected, a ledger of the archived year ---------------------------------
utility 3 20-utility-menu
dlg=$(waitwin "Selezione Gestione") || fail "Selezione Gestione does not open"
idle
focus "$dlg"
shot 21-archive-list
xdotool key Down
idle
xdotool key Return
idle
xdotool mousemove 640 790
shot 22-archive-2026
[ -z "$(others)" ] || fail "a box is open after choosing GESTIONE 2026"
[ "$(changed 00-company-open 22-archive-2026 600x200+0+60)" != "0" ] || fail "the frame shows no GESTIONE 2026"

focus "$main"
xdotool mousemove 153 9 click 1; idle
xdotool mousemove 198 97 click 1
dlg=$(waitwin "Mastrino Contabile") || fail "Mastrino Contabile does not open"
idle
focus "$dlg"
xdotool type --delay 40 "101001"
xdotool key Tab
idle
shot 23-ledger-selection
xdotool key Return
idle
shot 24-ledger-2026
[ "$(changed 23-ledger-selection 24-ledger-2026 1240x600+10+170)" != "0" ] || fail "no ledger window"
focus "$main"
xdotool key Escape
idle

# ---- 3. back to GESTIONE IN CORSO ------------------------------------------------------------
utility 3 30-utility-menu
dlg=$(waitwin "Selezione Gestione") || fail "Selezione Gestione does not open"
idle
focus "$dlg"
xdotool key Home
xdotool key Return
idle
xdotool mousemove 640 790
shot 31-current-year
[ -z "$(others)" ] || fail "a box is open after choosing GESTIONE IN CORSO"
[ "$(changed 22-archive-2026 31-current-year 600x200+0+60)" != "0" ] || fail "the frame still shows the archive"
echo "closing_xvfb: $before entries archived, $(wc -l <"$work/openings.txt") opening entries"
exit 0
