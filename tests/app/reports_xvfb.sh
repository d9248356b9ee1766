#!/usr/bin/env bash
# The annual reports in the real program on a real X server (Xvfb), by
# mouse and keys, on a generated company with a year of entries and a fee
# with tax withheld for each supplier: "Bilancio Contabile" from the
# "Contabilità" menu (the balance sheet and the income statement looked at
# in the preview), then from the "Stampe" menu "Allegato Clienti/Fornitori"
# (refused without a module, then the suppliers' list of the year),
# "Riepilogo IRPEF", "Riepilogo IRAP" and, with the withholding menu turned
# on in CONFIG.MEM, "Certificazione Ritenuta d'Acconto" (refused for a
# single supplier not chosen, then supplier 4 typed by code, then every
# supplier's certificate).  Each
# preview is looked at and closed.  Screenshots go to the artefacts folder.
# Exit 77 (skipped) when a tool is missing or no X server can be started.
#
#   reports_xvfb.sh PROGRAM GEN_COMPANY BENCH_REPORTS ARTEFACTS_FOLDER
set -u
prog=$1
gen=$2
fees=$3
out=$4
[ -x "$fees" ] || { echo "SKIPPED: $fees is not built"; exit 77; }
work_name=ctb_reports
# shellcheck source=xvfb_common.sh
source "$(dirname "$0")/xvfb_common.sh"

# The company: 400 entries over the year, one fee with tax withheld per supplier.
gencompany 400
QT_QPA_PLATFORM=offscreen "$fees" 400 "$data" --fees >>"$work/gen.log" 2>&1 || fail "the fees are not added: $(cat "$work/gen.log")"
# The withholding menu on: C_MENRIT = .T. in the program folder's CONFIG.MEM.
python3 - "$data/CONFIG.MEM" <<'PYEOF'
import sys
h = bytearray(32); h[:8] = b"C_MENRIT"; h[11] = 0xCC; h[16] = 1
open(sys.argv[1], "wb").write(bytes(h) + b"\x01\x1a")
PYEOF

# Waits up to $2 tenths of a second (100 unless given) for a window other
# than the frame whose title matches $1.
waitwin() {
  local id
  for _ in $(seq ${2:-100}); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -v "^${main:-x}\$" | tail -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$ppid_" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
gone() {
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name "" 2>/dev/null | grep -q "^$1\$" || return 0
    sleep 0.1
  done
  return 1
}
# The program's top windows other than the frame.
others() { xdotool search --onlyvisible --name "." 2>/dev/null | grep -v "^$main\$"; }
# A click on a menu's title (x), then on its item (x, y).
menu() {
  focus "$main"
  xdotool mousemove "$1" 9 click 1; idle
  xdotool mousemove "$2" "$3" click 1; idle
  xdotool mousemove 640 790
  idle
}
# The preview named $1: its first page taken as $2, then $3 (if given) after
# the next-page button; the page count read from the window; closed.
preview() {
  local prev
  prev=$(waitwin "$1" 600) || fail "no preview \"$1\""
  idle
  shot "$2"
  if [ -n "${3:-}" ]; then
    xdotool mousemove 80 35 click 1; idle
    shot "$3"
  fi
  focus "$prev"
  xdotool mousemove 472 35 click 1; idle             # the preview's exit
  gone "$prev" || fail "the preview \"$1\" does not close"
  idle
  [ -z "$(others)" ] || fail "after the preview \"$1\" a window is still open"
}
# The box that shows $1 is answered with Return (its text is not a window
# name: the newest window other than the frame and the dialog $2).
answerbox() {
  local box=""
  for _ in $(seq 50); do
    box=$(others | grep -v "^$2\$" | tail -1)
    [ -n "$box" ] && break
    sleep 0.1
  done
  [ -n "$box" ] || fail "no box for \"$1\""
  idle
  shot "$3"
  focus "$box"
  xdotool key Return
  gone "$box" || fail "the box for \"$1\" does not close"
  idle
}

# ---- the company ------------------------------------------------------------------------
opencompany
shot 00-company-open

# ---- Bilancio Contabile: up to today (the whole year) -------------------------------------
menu 153 196 167
dlg=$(waitwin "Bilancio Contabile") || fail "Bilancio Contabile opens no dialog"
idle
shot 10-balance-dialog
focus "$dlg"
xdotool key alt+c
preview "BILANCIO CONTABILE AL" 11-balance-sheet 12-income-statement

# ---- Allegato Clienti/Fornitori: the suppliers of the year --------------------------------
menu 216 280 121
dlg=$(waitwin "Stampa Allegato Clienti/Fornitori") || fail "Allegato Clienti/Fornitori opens no dialog"
idle
focus "$dlg"
xdotool key Right; xdotool type "01"; idle          # DALLA DATA: the month of the day typed, January
xdotool key alt+c
answerbox "Modulo Allegato non selezionato !" "$dlg" 20-annual-no-module
eval "$(xdotool getwindowgeometry --shell "$dlg")"
xdotool mousemove $((X + 500)) $((Y + 335)) click 1; idle        # MODULO:
xdotool key Down Return; idle                                   # ALLEGATO FORNITORI
xdotool mousemove 640 790
shot 21-annual-dialog
focus "$dlg"
xdotool key alt+c
preview "ALLEGATO FORNITORI DAL 01-01-" 22-annual-suppliers

# ---- Riepilogo IRPEF and IRAP ------------------------------------------------------------------
for tax in IRPEF IRAP; do
  if [ $tax = IRPEF ]; then menu 216 264 145; else menu 216 260 167; fi
  dlg=$(waitwin "Riepilogo $tax") || fail "Riepilogo $tax opens no dialog"
  idle
  focus "$dlg"
  xdotool key alt+c
  preview "RIEPILOGO $tax AL" "3$([ $tax = IRPEF ] && echo 0 || echo 1)-summary-$tax"
done

# ---- Certificazione Ritenuta d'Acconto -------------------------------------------------------------
menu 216 300 191
dlg=$(waitwin "Certificazione Ritenuta d'Acconto") || fail "the certificates' item is missing or opens no dialog"
idle
eval "$(xdotool getwindowgeometry --shell "$dlg")"
xdotool mousemove $((X + 127)) $((Y + 300)) click 1; idle        # "Singolo Fornitore", no supplier chosen
xdotool mousemove 640 790
focus "$dlg"
xdotool key alt+c
answerbox "ATTENZIONE: SELEZIONARE IL FORNITORE !" "$dlg" 40-certificate-no-supplier
xdotool mousemove $((X + 180)) $((Y + 355)) click 1; idle        # the supplier's code, typed
xdotool type "4"
xdotool key Tab; idle                                           # looked up: its name shown
xdotool mousemove 640 790
shot 41-certificate-single-supplier
focus "$dlg"
xdotool key alt+c
prev=$(waitwin "Certificazione Ritenuta d'Acconto" 600) || fail "no preview of supplier 4's certificate"
[ "$prev" != "$dlg" ] || fail "the certificates' dialog is still open"
preview "Certificazione Ritenuta d'Acconto" 42-certificate-single

menu 216 300 191                                                # every supplier
dlg=$(waitwin "Certificazione Ritenuta d'Acconto") || fail "the certificates' dialog does not open again"
idle
focus "$dlg"
xdotool key alt+c
prev=$(waitwin "Certificazione Ritenuta d'Acconto" 600) || fail "no preview of the certificates"
[ "$prev" != "$dlg" ] || fail "the certificates' dialog is still open"
preview "Certificazione Ritenuta d'Acconto" 43-certificate-first 44-certificate-second

echo "PASS: screenshots in $out"
