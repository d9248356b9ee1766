#!/usr/bin/env bash
# The statutory books in the real program on a real X server (Xvfb), on a
# generated company with a year of entries: "Stampa Prima Nota", "Stampa
# Registri IVA" (its refusal without a type, then sales register 1), "Stampa
# Libro Giornale" (a renumbering offered first is accepted) run from the
# "Stampe" menu and looked at in the preview, and "Stampa Costi e Ricavi"
# after them; the journal book is then
# exported to PDF from the preview and the file checked with qpdf and
# pdftoppm.  Screenshots go to the artefacts folder.  Exit 77 (skipped)
# when a tool is missing or no X server can be started.
#
#   books_xvfb.sh PROGRAM GEN_COMPANY ARTEFACTS_FOLDER
set -u
prog=$1
gen=$2
out=$3

for tool in qpdf pdftoppm; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed (tools/setup-deps.sh installs it)"; exit 77; }
done
work_name=ctb_books
# shellcheck source=xvfb_common.sh
source "$(dirname "$0")/xvfb_common.sh"

gencompany 400

# Waits up to a minute for a window other than the frame whose title matches $1.
waitlong() {
  local id
  for _ in $(seq 600); do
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
# Clicks an item of the "Stampe" popup by its height on the popup.
stampe() {
  focus "$main"
  xdotool mousemove 216 9 click 1; idle
  xdotool mousemove 270 "$1" click 1; idle
  xdotool mousemove 640 780
  idle
}
# The preview named $1 is shown: its first page is taken, then it closes.
preview() {
  local prev
  prev=$(waitlong "$1") || fail "no preview \"$1\""
  idle
  shot "$2"
  echo "$prev"
}
closepreview() {
  focus "$1"
  xdotool mousemove 472 35 click 1; idle             # the preview's exit
  gone "$1" || fail "the preview does not close"
  idle
}

# ---- the company ------------------------------------------------------------
opencompany
shot 00-company-open

# ---- Stampa Prima Nota: December ------------------------------------------------------
stampe 97
dlg=$(waitwin "Stampa Prima Nota") || fail "Stampa Prima Nota opens no dialog"
idle
shot 10-listing-dialog
focus "$dlg"
xdotool key alt+c
prev=$(preview "Stampa Prima Nota" 11-listing-preview)
[ "$prev" != "$dlg" ] || fail "the listing's dialog is still open"
closepreview "$prev"

# ---- Stampa Registri IVA: sales register 1 -----------------------------------------------
stampe 30
dlg=$(waitwin "Stampa Registri I.V.A.") || fail "Stampa Registri IVA opens no dialog"
idle
focus "$dlg"
xdotool key alt+c; idle                           # nothing chosen: refused
shot 20-register-no-type
xdotool key Return; idle                          # "Tipo di Registro IVA non selezionato !"
focus "$dlg"
# The type of register by mouse: the drop-down, its second item (VENDITE).
xdotool mousemove 755 436 click 1; idle
xdotool mousemove 700 465 click 1; idle
xdotool mousemove 685 479 click 1; idle           # "REGISTRO IVA N."
xdotool key End BackSpace BackSpace
xdotool type "1"; xdotool key Tab; idle
shot 21-register-dialog
xdotool key alt+c
prev=$(preview "REGISTRO IVA" 22-register-preview)
closepreview "$prev"

# ---- Stampa Libro Giornale: the renumbering first, then the book ----------------------
stampe 52
dlg=$(waitwin "Stampa Libro Giornale") || fail "Stampa Libro Giornale opens no dialog"
idle
shot 30-journal-dialog
focus "$dlg"
xdotool key alt+c
idle
# A journal posted since its last numbering is renumbered first (yes).
if xdotool search --onlyvisible --name "" 2>/dev/null | grep -q "^$dlg\$"; then
  shot 31-renumbering-offered
  focus "$dlg"; xdotool key Return
fi
prev=$(preview "LIBRO GIORNALE" 32-journal-preview)
xdotool mousemove 80 35 click 1; idle             # the preview's next page
shot 33-journal-preview-page2

# ---- the book to PDF from the preview -------------------------------------------------------
focus "$prev"
xdotool mousemove 204 9 click 1; idle             # "Export"
shot 34-export-menu
xdotool mousemove 240 30 click 1; idle            # "Export PDF"
sv=$(waitwin "Export PDF") || fail "Export PDF asks for no file"
shot 35-export-dialog
focus "$sv"
xdotool type "$work/libro.pdf"
xdotool key Return
for _ in $(seq 300); do [ -s "$work/libro.pdf" ] && break; sleep 0.1; done
idle
shot 36-export-done
xdotool key n; idle                               # "Visualizzare ... ?" no
[ -s "$work/libro.pdf" ] || fail "no PDF written"
qpdf --check "$work/libro.pdf" >"$work/qpdf.txt" 2>&1 || fail "qpdf --check: $(cat "$work/qpdf.txt")"
pdftoppm -r 60 -f 1 -l 1 -png "$work/libro.pdf" "$out/37-pdf-page" || fail "pdftoppm cannot render the PDF"
ls "$out"/37-pdf-page*.png >/dev/null 2>&1 || fail "pdftoppm wrote no page"
echo "PDF: $(stat -c %s "$work/libro.pdf") bytes, $(grep -i pages "$work/qpdf.txt" | head -1)"
closepreview "$prev"

# ---- Stampa Costi e Ricavi: the last item of the menu -----------------------------------
focus "$main"
xdotool mousemove 216 9 click 1; idle
shot 40-stampe-menu
xdotool key Escape; idle
stampe 191
dlg=$(waitwin "Stampa Costi e Ricavi") || fail "Stampa Costi e Ricavi opens no dialog"
idle
shot 41-costs-dialog
focus "$dlg"
xdotool key alt+c
prev=$(preview "COSTI E RICAVI" 42-costs-preview)
closepreview "$prev"
kill -0 "$ppid_" 2>/dev/null || fail "the program ended"
echo "OK"
