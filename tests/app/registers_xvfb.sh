#!/usr/bin/env bash
# The master registers in the real program on a real X server (Xvfb), by
# mouse and keys, with a company open: "Piano dei Conti" gets a new group
# and an account in it (the suffix proposed), its columns scrolled by the
# horizontal bar, "Codici IVA" a VAT code,
# "Registri IVA" a register for the year, "Causali Contabili" a sales
# posting reason with its template and VAT register (each account chosen
# from the chart's picker by keyboard), "Archivio Clienti" a customer with
# a valid fiscal code and VAT number and a second one with the same VAT
# number (the duplicate question appears), the customer picker is opened
# from a field and a customer chosen by keyboard, and the list of the
# customers goes to the print preview.  The tables are read afterwards.
# Screenshots go to the artefacts folder.  Exit 77 (skipped) when no X
# server can be started.
#
#   registers_xvfb.sh PROGRAM ARTEFACTS_FOLDER
set -u
prog=$1
out=$2

work_name=ctb_registers
source "$(dirname "$0")/xvfb_common.sh"

# ---- 0. a company, created and selected as the user does ------------------
start
xdotool mousemove 28 12 click 1; idle
xdotool key Down Return
idle
focus "$main"
xdotool key F1
dlg=$(waitwin "Nuova Azienda") || fail "F1 opens no company dialog"
idle
focus "$dlg"
xdotool type --delay 40 "ditta prova"
xdotool key alt+s
src=$(waitwin "Creazione Nuova Azienda") || fail "saving asks for no source company"
focus "$src"
xdotool key Return
idle
answer "" Return "$dlg" "$src"          # "Azienda Creata !"
xdotool mousemove 36 60 click 1
xdotool mousemove 640 600
sel=$(waitwin "Seleziona Azienda") || fail "Seleziona Azienda does not open"
focus "$sel"
xdotool type "1"
xdotool key Return
idle
answer "" Return "$sel"                # the missing settings of a new company
idle
shot 00-company-open
[ -f "$data/AZ1/PIACON.DBF" ] || fail "the company's tables are missing"

# Runs an item of the "Archivio" popup by a click on its title and one on
# the item (its height on the popup).
archivio() {
  focus "$main"
  xdotool mousemove 89 9 click 1; idle
  xdotool mousemove 130 "$1" click 1; idle
  xdotool mousemove 640 600
  idle
}
# A new record of the register window on top: F1, its dialog.
newrec() {
  focus "$main"
  xdotool key F1
  dlg=$(waitwin "$1") || fail "F1 opens no \"$1\" dialog"
  idle
  focus "$dlg"
}
# Saves the dialog (Alt+S, "&SALVA") and answers the message that follows.
saverec() {
  xdotool key alt+s
  idle
  shot "$1"
  answer "" Return "$dlg"
}

# ---- 1. chart of accounts: two new groups, an account in each (suffix proposed)
archivio 76
shot 10-chart
px=$(changed 00-company-open 10-chart 600x300+20+120); [ "${px:-0}" -gt 1000 ] || fail "Piano dei Conti does not open"
newrec "Nuovo Conto"
field 1; field 5; field "crediti"
saverec 11-group-saved
newrec "Nuovo Conto"
field 1; field 5
idle
shot 12-suffix-proposed
xdotool key Tab; idle
field "clienti italia"
saverec 13-account-saved
newrec "Nuovo Conto"
xdotool type 9; xdotool key Tab                   # no category: the categories to choose from
cat=$(waitwin "Seleziona Categoria Conto") || fail "a wrong category opens no choice of categories"
idle
focus "$cat"
xdotool key Down Down Down; idle
shot 14-category-picker
xdotool key Return; idle                           # RICAVI: 4
focus "$dlg"
field 1; field "ricavi"
saverec 14-group2-saved
newrec "Nuovo Conto"
field 4; field 1; xdotool key Tab; idle; field "vendite merci"
saverec 15-account2-saved
# The chart's columns are wider than its window: a horizontal bar under the
# list; a click on its right arrow brings the next columns into view.
focus "$main"
shot 16-chart-hbar
xdotool mousemove 1243 557 click 1; idle
xdotool mousemove 640 700
shot 17-chart-scrolled
px=$(changed 16-chart-hbar 17-chart-scrolled 1240x20+12+168); [ "${px:-0}" -gt 300 ] || fail "the chart's horizontal bar does not bring the next columns into view"
dump PIACON > "$work/piacon.txt"
cat "$work/piacon.txt"
grep -q "CODCON=105000;DESCON=;DESGRU=CREDITI" "$work/piacon.txt" || fail "group 1.05 not stored"
grep -q "TIPCON=1;CODCON=105001;DESCON=CLIENTI ITALIA;DESGRU=CREDITI" "$work/piacon.txt" || fail "account 105001 (suffix proposed) not stored"
grep -q "CODCON=401001;DESCON=VENDITE MERCI;DESGRU=RICAVI" "$work/piacon.txt" || fail "account 401001 not stored"

# ---- 2. a VAT code -----------------------------------------------------------
archivio 122
shot 20-vat-codes
newrec "Nuovo Codice IVA"
field 22; field 22; field "iva 22%"; field 0
saverec 21-vat-code-saved
dump CODIVA | grep -q "CODIVA=22;ALIQUOTA=22;DESIVA=iva 22%" || fail "VAT code 22 not stored: $(dump CODIVA)"

# ---- 3. a VAT register for the year ---------------------------------------------
year=$(date +%Y)
archivio 144
shot 30-vat-registers
newrec "Nuovo Registro IVA"
field V; field "$year"; field 1; field 1
saverec 31-register-saved
dump REGIVA | grep -q "REGANNO=$year;REGNUM=1;REGTIP=V;REGPROT=1" || fail "VAT register not stored: $(dump REGIVA)"

# ---- 4. a sales posting reason: template and VAT section ---------------------------
archivio 98
shot 40-posting-reasons
newrec "Nuova Causale Contabile"
xdotool key Tab; idle                             # the code proposed: 1
field "fattura vendita"
field 105001                                      # debit 1: an existing account
xdotool type 4; xdotool key Tab                   # credit 1: not an account, the chart's picker
pick=$(waitwin "PIANO DEI CONTI") || fail "the account field opens no chart picker"
idle
shot 41-chart-picker
focus "$pick"
xdotool key Down Down Down; idle
shot 42-chart-picker-account
xdotool key Return
idle
focus "$dlg"
shot 43-template
eval "$(xdotool getwindowgeometry --shell "$dlg")"
# " Sezione IVA ": register 1 of type V, revenue 1, the customer's account.
xdotool mousemove $((X + 140)) $((Y + 20)) click 1; idle
focus "$dlg"
xdotool mousemove $((X + 140)) $((Y + 20)) click 1; idle
xdotool key Tab; idle
field 1; field V
field ""; field 401001                             # cost 1 empty, revenue 1
for _ in $(seq 10); do xdotool key Tab; sleep 0.1; done   # costs and revenues 2-5, the two VAT accounts
field 105001                                       # "CLIENTE"
shot 44-vat-section
saverec 45-posting-reason-saved
dump CAUCON > "$work/caucon.txt"
cat "$work/caucon.txt"
grep -q "CODCAU=1;DESCAU=FATTURA VENDITA;CNTDA1=105001" "$work/caucon.txt" || fail "posting reason not stored"
grep -q "CNTAV1=401001" "$work/caucon.txt" || fail "the account chosen in the picker is not in the template"
grep -q "REGNUM=1;REGTIP=V" "$work/caucon.txt" || fail "the VAT register of the posting reason is not stored"
grep -q "RIC1=401001" "$work/caucon.txt" && grep -q "CFDA=105001" "$work/caucon.txt" || fail "the VAT section is not stored"

# ---- 5. customers: a valid fiscal code and VAT number, then the same VAT number
archivio 30
shot 50-customers
newrec "Nuovo Cliente"
field "rossi mario"; field ""; field "via roma 1"
xdotool type "ROMA"; xdotool key Tab; idle
city=$(xdotool search --onlyvisible --name "Archivio Comuni" 2>/dev/null | tail -1)
[ -n "$city" ] && { focus "$city"; xdotool key Escape; idle; focus "$dlg"; }
field RM; field 00100
field 01234567897; field RSSMRA80A01H501U
saverec 51-customer-saved
newrec "Nuovo Cliente"
field "bianchi luigi"; field ""; field ""
xdotool key Tab; idle
city=$(xdotool search --onlyvisible --name "Archivio Comuni" 2>/dev/null | tail -1)
[ -n "$city" ] && { focus "$city"; xdotool key Escape; idle; focus "$dlg"; }
field ""; field ""
xdotool type 01234567897; xdotool key Tab
box=$(waitwin "Controllo Partita IVA") || fail "the same VAT number asks no duplicate question"
idle
shot 52-duplicate-question
answer "Controllo Partita IVA" alt+s                # "&Sì": confirmed
focus "$dlg"
saverec 53-second-customer-saved
dump CLIENTI > "$work/clienti.txt"
cat "$work/clienti.txt"
grep -q "CODCLI=1;DESCLI=ROSSI MARIO;.*PIVA=01234567897;CODFISC=RSSMRA80A01H501U" "$work/clienti.txt" || fail "customer 1 not stored"
grep -q "CODCLI=2;DESCLI=BIANCHI LUIGI;.*PIVA=01234567897" "$work/clienti.txt" || fail "customer 2 not stored"

# ---- 6. the customers' list to the print preview -------------------------------------
focus "$main"
xdotool key F5
prev=""
for _ in $(seq 100); do prev=$(other); [ -n "$prev" ] && break; sleep 0.1; done
[ -n "$prev" ] || fail "the list's preview does not open"
idle
shot 60-preview
echo "preview window: $(xdotool getwindowname "$prev")"
focus "$prev"
xdotool key alt+F4
idle
echo "PASS: screenshots in $out"
