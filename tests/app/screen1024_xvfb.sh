#!/usr/bin/env bash
# The program on a screen of 1024x768 under a window manager (Xvfb and
# openbox), by mouse and keys, over a small generated company: the main
# window with its menus, bar and status bar; a customer's statement (a
# report window) and its collection dialog; the statement's preview and
# the Italian file dialog of its "Export EXCEL"; the company's record with
# the opening reason's description, a value longer than its field, shown
# from its start; the journal list with its horizontal scroll bar.  Each screen is checked for an error box and looked at in
# its screenshot.  Exit 77 (skipped) when no X server can be started.
#
#   screen1024_xvfb.sh PROGRAM GEN_COMPANY ARTEFACTS_FOLDER
set -u
prog=$1
gen=$2
out=$3

screen=1024x768
work_name=ctb_screen1024
# shellcheck source=xvfb_common.sh
source "$(dirname "$0")/xvfb_common.sh"
# The user's own folders in the scratch folder: the documents folder, where
# a sheet of last year and a folder already are.
export HOME="$work/home"
mkdir -p "$HOME/Documents/Archivio"
head -c 23456 /dev/zero >"$HOME/Documents/PARTITE_APERTE_2025.XLS"
touch -d "2026-12-16 10:30" "$HOME/Documents/PARTITE_APERTE_2025.XLS"

gencompany 300
# The customer with the most invoices and nothing collected yet.
code=$(dump PRINOTA2 | python3 -c '
import sys
docs, paid = {}, set()
for line in sys.stdin:
    r = dict(c.split("=", 1) for c in line.strip().split(";") if "=" in c)
    if r["CONTO"] != "103001": continue
    cf = int(r["CLIFOR"] or 0)
    if r["SEGNO"] == "A": paid.add(cf); continue
    docs[cf] = docs.get(cf, 0) + 1
print(max((cf for cf in docs if cf and cf not in paid), key=lambda cf: docs[cf]))'
) || fail "no customer with open invoices"

# Clicks at a point of a window's client area.
clickin() { winorigin "$1"; xdotool mousemove $((WX + $2)) $((WY + $3)) click 1; idle; }
# The window $1 (called $2 in the failure) lies wholly on the screen.
onscreen() {
  local info x y w h
  info=$(xwininfo -id "$1" 2>/dev/null)
  x=$(echo "$info" | awk '/Absolute upper-left X/ {print $4}'); y=$(echo "$info" | awk '/Absolute upper-left Y/ {print $4}')
  w=$(echo "$info" | awk '/Width:/ {print $2}'); h=$(echo "$info" | awk '/Height:/ {print $2}')
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1024 ] && [ $((y + h)) -le 768 ] ||
    fail "$2 passes the screen's edge ($x,$y ${w}x$h)"
}

# ---- 1. the main window: menus, bar, status bar ---------------------------------------
startwm
opencompany
echo "the frame's client area at $MX,$MY"
xdotool mousemove 600 500
shot 10-main
xdotool mousemove $((MX + 153)) $((MY + 9)) click 1; idle   # "Contabilità"
shot 11-menu
xdotool key Escape; idle
noerror "the main window"

# ---- 2. a customer's statement and its collection dialog -----------------------------------
xdotool mousemove $((MX + 153)) $((MY + 9)) click 1; idle
xdotool mousemove $((MX + 185)) $((MY + 119)) click 1     # "Partite Aperte"
dlg=$(waitname "Partite Aperte") || fail "Partite Aperte does not open"
idle
clickin "$dlg" 391 100                                   # "Estratto Conto"
clickin "$dlg" 215 203                                   # "CODICE CLI/FOR"
field "$code"
clickin "$dlg" 219 273                                   # "&CONFERMA"
waitgone "$dlg" || fail "the selection stays open"
xdotool mousemove 600 740
shot 20-statement
xdotool mousemove $((MX + 264)) $((MY + 140)) click 1    # "Incasso"
inc=$(waitname "Incasso - Saldo") || fail "the collection dialog does not open"
focus "$inc"
xdotool key space                                        # the first invoice selected
idle
shot 21-collection
onscreen "$inc" "the collection dialog"
focus "$inc"
xdotool key Escape
waitgone "$inc" || fail "the collection dialog does not close"
noerror "the collection dialog"

# ---- 3. the statement's preview and the file dialog of its Export EXCEL -------------------
focus "$main"
xdotool mousemove $((MX + 117)) $((MY + 140)) click 1    # "Anteprima"
prev=$(waitname "^Partite Aperte$") || fail "no preview of the statement"
idle
shot 30-preview
clickin "$prev" 205 9                                    # "Export"
clickin "$prev" 249 77                                   # "Export EXCEL"
fd=$(waitname "Export EXCEL") || fail "no file dialog"
idle
shot 31-file-dialog
onscreen "$fd" "the file dialog"
focus "$fd"
xdotool key Escape
waitgone "$fd" || fail "the file dialog does not close"
focus "$prev"
clickin "$prev" 472 35                                   # the preview's exit
waitgone "$prev" || fail "the preview does not close"
noerror "the preview"

# ---- 4. the company's record: the opening reason's description from its start ---------------
focus "$main"
xdotool mousemove $((MX + 32)) $((MY + 9)) click 1; idle  # "Aziende"
xdotool mousemove $((MX + 78)) $((MY + 29)) click 1       # "Archivio Aziende"
idle
shot 40-companies
xdotool mousemove $((MX + 183)) $((MY + 146)) click 1     # "Modifica"
co=$(waitname "Modifica Azienda") || fail "the company's record does not open"
idle
shot 41-company
clickin "$co" 541 23                                     # " Cambio Anno "
shot 42-opening-reason
focus "$co"
xdotool key Escape
waitgone "$co" || fail "the company's record does not close"
noerror "the company's record"

# ---- 5. the journal list: its columns past the edge reached by the horizontal bar -----------
focus "$main"
xdotool mousemove $((MX + 257)) $((MY + 60)) click 1     # "Elenco Prima Nota"
idle                                                     # an MDI child: no window of its own to wait for
xdotool mousemove 600 740
shot 50-journal-list
noerror "the journal list"
echo "PASS: screenshots in $out"
