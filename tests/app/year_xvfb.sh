#!/usr/bin/env bash
# A bookkeeper's year in the real program on a real X server (Xvfb), by
# keys and clicks, from an empty data folder: a company ("Archivio
# Aziende", "Seleziona Azienda"), its chart of accounts, VAT codes and
# registers, posting reasons, its accounting settings, a customer and a
# supplier; a sales and a purchase invoice in "Prima Nota", a month of
# retail receipts typed by clicking the cells, the VAT-code picker
# searched by code, the month's VAT settlement, an account's ledger, the
# journal book to PDF, the balance sheet, the year-end closing and the
# archived year.  Each screen is checked by its title, the figures where
# they can be read, and the absence of any error box or error log.
# Screenshots go to the artefacts folder.  Exit 77 (skipped) when no X
# server can be started.
#
#   year_xvfb.sh PROGRAM ARTEFACTS_FOLDER
set -u
prog=$1
out=$2

work_name=ctb_year
# shellcheck source=xvfb_common.sh
source "$(dirname "$0")/xvfb_common.sh"
t0=$(date +%s)
year=$(date +%Y)
step() { noerror "$1"; echo "[$(( $(date +%s) - t0 ))s] $1"; }

# The dialog's origin on the screen: X, Y.
origin() { winorigin "$1"; X=$WX; Y=$WY; }
# Clicks a point of the dialog whose origin is X, Y.
at() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; idle; }
# Runs an item of a popup of the menu bar: a click on its title (x), one on
# the item (its height); the mouse then moves away (a tooltip is a window).
menu() {
  focus "$main"
  xdotool mousemove $(( MX + $1 )) $(( MY + 9 )) click 1; idle
  xdotool mousemove $(( MX + $1 + 40 )) $(( MY + $2 )) click 1; idle
  xdotool mousemove 640 790
}
archivio() { menu 89 "$1"; idle; }
# A new record of the register window on top: F1, its dialog.
newrec() {
  focus "$main"
  xdotool key F1
  dlg=$(waitname "$1") || fail "F1 opens no \"$1\" dialog"
  focus "$dlg"
  origin "$dlg"
}
# Answers the newest box (any window of the program but the frame and the
# windows given after the key) with the key $1.
reply() { local key=$1; shift; answer "." "$key" "$@"; }
# Saves the dialog (Alt+S) and answers the message that follows.
saverec() {
  xdotool key alt+s
  reply Return "$dlg"
  waitgone "$dlg" 10 || { shot "$1-stuck"; fail "the dialog stays open after saving ($1)"; }
}
# Types a text into the focused field, then Tab (a quicker field()).
fld() { [ -n "$1" ] && xdotool type --delay 15 "$1"; xdotool key Tab; idle; }
# Tab n times.
tabs() { for _ in $(seq "$1"); do xdotool key Tab; idle; done; }
# The title of the register window shown in the frame (an MDI child: its
# caption is drawn by the program, read by the frame's title).
nrecords() { dump "$1" | wc -l; }

# ---- 1. a company from nothing ----------------------------------------------------
startwm
start
mainorigin
echo "the frame's client area at $MX,$MY"
shot 01-empty
menu 28 30                                           # "Aziende" > "Archivio Aziende"
idle
newrec "Nuova Azienda"
xdotool type --delay 40 "ferramenta bianchi"
xdotool key alt+s
src=$(waitname "Creazione Nuova Azienda") || fail "saving asks for no source company"
focus "$src"
xdotool key Return
reply Return "$dlg"                                     # "Azienda Creata !"
[ -f "$data/AZ1/PIACON.DBF" ] || fail "the company's folder is not made"
xdotool mousemove $((MX + 36)) $((MY + 60)) click 1  # "Seleziona Azienda"
xdotool mousemove 640 790
sel=$(waitname "Seleziona Azienda") || fail "Seleziona Azienda does not open"
shot 02-select
focus "$sel"
xdotool type "1"
xdotool key Return
reply Return "$dlg" "$sel"                                  # the missing settings of a new company
waitgone "$sel" || fail "Seleziona Azienda stays open"
[ "$(inside)" = "$data/AZ1" ] || fail "company 1 is not open"
shot 03-company-open
step "company"

# ---- 2. the chart of accounts: four groups, nine accounts -------------------------------
archivio 76
shot 10-chart
group() { newrec "Nuovo Conto"; fld "$1"; fld "$2"; fld "$3"; saverec "11-group-$1$2"; }
account() { newrec "Nuovo Conto"; fld "$1"; fld "$2"; xdotool key Tab; idle; fld "$3"; saverec "12-account-$1$2"; }
group 1 1 "attivita"
account 1 1 "cassa"
account 1 1 "clienti"
account 1 1 "iva su acquisti"
group 2 1 "passivita"
account 2 1 "fornitori"
account 2 1 "iva su vendite"
account 2 1 "utile d'esercizio"
account 2 1 "apertura conti"
group 3 1 "costi"
account 3 1 "acquisti merci"
group 4 1 "ricavi"
account 4 1 "vendite merci"
shot 13-chart-done
dump PIACON > "$work/piacon.txt"
cat "$work/piacon.txt"
for a in "101001;DESCON=CASSA" "101002;DESCON=CLIENTI" "101003;DESCON=IVA SU ACQUISTI" "201001;DESCON=FORNITORI" \
         "201002;DESCON=IVA SU VENDITE" "201004;DESCON=APERTURA CONTI" "301001;DESCON=ACQUISTI MERCI" "401001;DESCON=VENDITE MERCI"; do
  grep -q "CODCON=$a" "$work/piacon.txt" || fail "account $a not stored"
done
step "chart of accounts"

# ---- 3. VAT codes and registers ------------------------------------------------------
archivio 122
newrec "Nuovo Codice IVA"
fld 22; fld 22; fld "iva 22%"; fld 0
shot 20-vat-code
saverec 20-vat-code
newrec "Nuovo Codice IVA"
fld 10; fld 10; fld "iva 10%"; fld 0
saverec 21-vat-code
shot 22-vat-codes
dump CODIVA | grep -q "CODIVA=22;ALIQUOTA=22;DESIVA=iva 22%" || fail "VAT code 22 not stored: $(dump CODIVA)"
archivio 144
for r in "A 1" "V 1" "C 2"; do
  newrec "Nuovo Registro IVA"
  fld "${r% *}"; fld "$year"; fld "${r#* }"; fld 1
  saverec "23-register-${r% *}"
done
shot 24-vat-registers
[ "$(nrecords REGIVA)" = 3 ] || fail "three VAT registers expected: $(dump REGIVA)"
step "VAT codes and registers"

# ---- 4. posting reasons: sales, purchase, receipts, opening ----------------------------------
archivio 98
# A posting reason: its description, the template's first debit account,
# then its VAT section (register, type, then the accounts in the order of
# the tab: cost 1, revenue 1, ... VAT on purchases, on sales, customer,
# supplier), each argument a field ("" left empty).
reason() {
  local des=$1 debit=$2; shift 2
  newrec "Nuova Causale Contabile"
  xdotool key Tab; idle                              # the code proposed
  fld "$des"
  fld "$debit"
  if [ $# -gt 0 ]; then
    at 140 20; focus "$dlg"; at 140 20               # " Sezione IVA "
    xdotool key Tab; idle
    fld "$1"; fld "$2"; fld "$3"; fld "$4"           # register, type, cost 1, revenue 1
    tabs 8                                           # costs and revenues 2 to 5
    shift 4
    for a in "$@"; do fld "$a"; done
  fi
  shot "30-reason-$des"
  saverec "30-reason-$des"
}
reason "fattura vendita" "" 1 V "" 401001 "" 201002 101002
reason "fattura acquisto" "" 1 A 301001 "" 101003 "" "" 201001
reason "corrispettivi" 101001 2 C "" 401001 "" 201002
reason "apertura conti" 201004
dump CAUCON > "$work/caucon.txt"
cat "$work/caucon.txt"
grep -q "CODCAU=1;DESCAU=FATTURA VENDITA;.*REGNUM=1;REGTIP=V" "$work/caucon.txt" || fail "the sales reason"
grep -q "CODCAU=2;DESCAU=FATTURA ACQUISTO;.*REGNUM=1;REGTIP=A" "$work/caucon.txt" || fail "the purchase reason"
grep -q "CODCAU=3;DESCAU=CORRISPETTIVI;.*REGNUM=2;REGTIP=C" "$work/caucon.txt" || fail "the receipts reason"
step "posting reasons"

# ---- 5. the company's accounting settings: "Archivio Aziende", F2 -------------------------
menu 28 30
idle
focus "$main"
xdotool key F2
dlg=$(waitname "Azienda") || fail "F2 opens no company dialog"
idle
focus "$dlg"
origin "$dlg"
echo "company dialog $(xdotool getwindowname "$dlg") at $X,$Y"
at 263 20                                            # " Dati Contabilità "
at 521 62                                            # "GESTIRE LA CONTABILITA' I.V.A."
fld S; fld N; fld O; fld M; fld S                    # VAT, no pro-rata, ordinary, monthly, receipts split
tabs 2                                               # the two amounts
fld 101002; tabs 1; fld 201001; tabs 1               # customers, suppliers
fld 101003; fld 101; fld 201002; fld ""              # VAT on purchases, cash group, VAT on sales
shot 40-company-settings
at 541 20                                            # " Cambio Anno "
at 260 78
xdotool key End BackSpace BackSpace BackSpace
fld 4; fld 201004; fld 201003                        # the opening reason, opening account, result account
shot 41-company-year-change
xdotool key alt+a                                    # "&AGGIORNA"
reply Return "$dlg"
waitgone "$dlg" 10 || { shot 42-stuck; fail "the company dialog stays open"; }
python3 - "$data/AZIENDE.DBF" <<'PYEOF' || fail "the company's settings are not stored"
import sys
d = open(sys.argv[1], 'rb').read()
hl = int.from_bytes(d[8:10], 'little'); rl = int.from_bytes(d[10:12], 'little')
fields = {}; off = 32; pos = 1
while d[off] != 0x0D:
    fields[d[off:off + 11].split(b'\0')[0].decode()] = (pos, d[off + 16]); pos += d[off + 16]; off += 32
rec = d[hl:hl + rl]
f = {k: rec[p:p + l].decode('cp1252').strip() for k, (p, l) in fields.items()}
want = {'GESIVA': 'S', 'TIPCNT': 'O', 'TIPLIQ': 'M', 'TIPCOR': 'S', 'CONCLI': '101002', 'CONFOR': '201001',
        'CONIVA': '101003', 'CONIVV': '201002', 'APECAU': '4', 'APECNT': '201004', 'APERIS': '201003'}
bad = {k: (f.get(k), v) for k, v in want.items() if f.get(k) != v}
print(bad or 'settings stored')
sys.exit(1 if bad else 0)
PYEOF
# The company chosen again: its settings read anew.
xdotool mousemove $((MX + 36)) $((MY + 60)) click 1
xdotool mousemove 640 790
sel=$(waitname "Seleziona Azienda") || fail "Seleziona Azienda does not open"
focus "$sel"
xdotool type "1"
xdotool key Return
waitgone "$sel" || fail "Seleziona Azienda stays open"
idle
[ -z "$(other)" ] || { shot 43-box-after-select; reply Return; }
shot 43-company-again
step "company settings"

# ---- 6. a customer and a supplier ---------------------------------------------------------------
# Tab out of the town field: the towns' archive may open; it is left.
town() {
  fld "$1"
  idle
  local c
  c=$(progwins "Archivio Comuni" | tail -1)
  [ -n "$c" ] && { focus "$c"; xdotool key Escape; waitgone "$c" 5; focus "$dlg"; }
}
archivio 30
newrec "Nuovo Cliente"
fld "rossi mario"; fld ""; fld "via roma 1"; town "ROMA"; fld RM; fld 00100
fld 01234567897; fld RSSMRA80A01H501U
shot 50-customer
saverec 50-customer
dump CLIENTI | grep -q "CODCLI=1;DESCLI=ROSSI MARIO;.*PIVA=01234567897" || fail "the customer is not stored: $(dump CLIENTI)"
archivio 52
newrec "Nuovo Fornitore"
fld "grossisti riuniti spa"; fld ""; fld "via milano 2"; town "MILANO"; fld MI; fld 20100
fld 12345678903
shot 51-supplier
saverec 51-supplier
dump FORNITO | grep -q "CODFOR=1;DESFOR=GROSSISTI RIUNITI SPA" || fail "the supplier is not stored: $(dump FORNITO)"
step "customer and supplier"

# ---- 7. a sales and a purchase invoice in "Prima Nota" ----------------------------------------------
# A cell of the grid being edited: the text typed (none: kept) and Enter.
cell() { [ -n "$1" ] && xdotool type --delay 20 "$1"; xdotool key Return; idle; }
header() {                                           # date, reason, document date and number, customer or supplier
  at 174 18
  xdotool key Home
  fld "$1"; fld "$2"; idle; fld "$3"; fld "$4"
  xdotool key Tab; idle                              # "NOTE"
  fld "$5"; idle
}
menu 153 30                                          # "Contabilita'" > "Prima Nota"
dlg=$(waitname "Nuova Prima Nota") || fail "no \"Nuova Prima Nota\" dialog"
idle; focus "$dlg"; origin "$dlg"
header 15112026 1 15112026 V/1 1
at 450 160; xdotool key Return; idle
cell ""; cell ""; cell 22; cell 1000; cell ""        # revenue from the template, 22 % of 1000.00
cell ""; cell ""                                     # the next line: no account ends the walk
shot 60-sales-invoice
xdotool key alt+s
reply Return "$dlg"                                     # "PRIMA NOTA SALVATA !"
reply alt+s "$dlg"                                      # another entry: yes
dlg=$(waitname "Nuova Prima Nota") || fail "no second \"Nuova Prima Nota\" dialog"
idle; focus "$dlg"; origin "$dlg"
header 16112026 2 14112026 A/77 1
at 450 160; xdotool key Return; idle
cell ""; cell ""; cell 22; cell 500; cell ""         # cost from the template, 22 % of 500.00
cell ""; cell ""
shot 61-purchase-invoice
xdotool key alt+s
reply Return "$dlg"
reply alt+n "$dlg"
waitgone "$dlg" 10 || fail "Prima Nota stays open"
dump PRINOTA > "$work/prinota.txt"
cat "$work/prinota.txt"
grep -q "PNTDEL=20261115;CODCAU=1;REGNUM=1;REGTIP=V;DOCDEL=20261115;DOCNUM=V/1;DOCTOT=1220.00;CLIFOR=1" "$work/prinota.txt" || fail "the sales invoice's header"
grep -q "PNTDEL=20261116;CODCAU=2;REGNUM=1;REGTIP=A;DOCDEL=20261114;DOCNUM=A/77;DOCTOT=610.00;CLIFOR=1" "$work/prinota.txt" || fail "the purchase invoice's header"
step "sales and purchase invoices"

# ---- 8. November's retail receipts, typed by clicking the cells ---------------------------------------
menu 153 52                                          # "Contabilita'" > "Corrispettivi Mensili"
first=$(waitname "Corrispettivi Mensili") || fail "no receipts dialog"
idle; focus "$first"; origin "$first"
xdotool key Home; for _ in $(seq 10); do xdotool key Down; done; idle   # November
xdotool key Tab; idle
fld "$year"
at 150 108
xdotool key End BackSpace BackSpace
fld 3                                                # the receipts reason
shot 70-receipts-choice
xdotool key alt+c
dlg=$(waitname "Registrazione Corrispettivi Mensili di Novembre $year") || fail "no registration dialog for November"
idle; focus "$dlg"; origin "$dlg"
at 140 20                                            # "DATA REG."
xdotool key Tab; idle
# The first code looked up: an unknown code opens the VAT codes' picker,
# F8 its search by code, 10 typed, the picker's choice confirmed.
xdotool type 9; xdotool key Tab
pick=$(waitname "CODICI IVA|Codici IVA") || { shot 71-no-picker; fail "an unknown VAT code opens no picker"; }
idle; focus "$pick"
shot 71-vat-picker
xdotool key F8
srch=$(waitname "Ricerca Codice IVA") || { shot 71-no-search; fail "F8 opens no \"Ricerca Codice IVA\""; }
idle; focus "$srch"
xdotool type --delay 40 22
shot 72-vat-search
xdotool key Return
waitgone "$srch" 10 || { shot 72-search-stuck; fail "the search does not close"; }
focus "$pick"
shot 73-vat-found
winorigin "$pick"
px=$(changed 71-vat-picker 73-vat-found "500x50+$((WX + 5))+$((WY + 30))")
[ "${px:-0}" -gt 200 ] || fail "the search by code does not move the picker to 22"
xdotool key Return
waitgone "$pick" 10 || { shot 73-picker-stuck; fail "the picker does not close on Enter"; }
focus "$dlg"
fld 10
shot 74-receipts-dialog
# A click on the cell (its place in the dialog) opens its editor; the
# amount, Enter; the editor that moves on is left with Escape.
receipt() {
  at "$1" "$2"
  xdotool type --delay 20 "$3"; xdotool key Return; idle
  xdotool key Escape; idle
}
receipt 297 198 122                                  # 1 November: 122.00 at 22 %
receipt 407 198 55                                   #             55.00 at 10 %
receipt 297 232 244                                  # 3 November: 244.00 at 22 %
receipt 407 351 110                                  # 10 November: 110.00 at 10 %
shot 75-receipts-typed
xdotool key alt+r
reply Return "$dlg"                                     # "CORRISPETTIVI MESE DI NOVEMBRE ... REGISTRATI !"
waitgone "$dlg" 10 || { shot 76-stuck; fail "the receipts dialog stays open after the registration"; }
dump PRINOTA > "$work/prinota.txt"
grep "Corrispettivi del" "$work/prinota.txt"
[ "$(grep -c "Corrispettivi del" "$work/prinota.txt")" = 3 ] || fail "not one receipts entry a day typed"
grep -q "PNTDEL=20261101;CODCAU=3;REGNUM=2;REGTIP=C;.*IMPORTO=177.00" "$work/prinota.txt" || fail "the first day's receipts"
grep -q "PNTDEL=20261110;CODCAU=3;.*IMPORTO=110.00" "$work/prinota.txt" || fail "the tenth day's receipts"
step "receipts"

# ---- 9. November's VAT settlement: its preview to PDF, the debit read in it ----------------------
# The preview on top to PDF ("Export", "Export PDF", the file's name typed);
# the question that follows (to show it) answered No.
topdf() {
  local prev=$1 file=$2 sv
  focus "$prev"; winorigin "$prev"
  xdotool mousemove $((WX + 204)) $((WY + 9)) click 1; idle          # "Export"
  xdotool mousemove $((WX + 240)) $((WY + 30)) click 1               # "Export PDF"
  sv=$(waitname "Export PDF") || { shot "$3-no-export"; fail "Export PDF asks for no file"; }
  idle; focus "$sv"
  xdotool type "$file"; xdotool key Return
  waitgone "$sv" 10 || fail "the file dialog of Export PDF does not close"
  waitfile "$file" 60 || fail "no PDF written: $file"
  q=$(waitname "Export PDF" 30) || { shot "$3-no-question"; fail "no question to show the PDF"; }
  idle; focus "$q"; xdotool key n
  waitgone "$q" 10 || fail "the question to show the PDF does not close on N"
  focus "$prev"
  if command -v qpdf >/dev/null; then qpdf --check "$file" >"$work/qpdf.txt" 2>&1 || fail "qpdf --check $file: $(cat "$work/qpdf.txt")"
  else echo "SKIPPED qpdf --check: qpdf is not installed"; fi
}
# The text of a PDF (empty, with a message, without pdftotext).
pdftext() {
  if command -v pdftotext >/dev/null; then pdftotext -layout "$1" - 2>/dev/null
  else echo "SKIPPED the PDF's text: pdftotext is not installed" >&2; fi
}
closepreview() {
  focus "$1"; winorigin "$1"
  xdotool mousemove $((WX + 472)) $((WY + 35)) click 1                # the preview's exit
  waitgone "$1" 10 || fail "the preview does not close"
  idle
}
menu 153 143                                         # "Contabilita'" > "Liquidazione IVA"
dlg=$(waitname "Liquidazione I.V.A.") || fail "no settlement dialog"
idle; focus "$dlg"
xdotool key Tab; idle; xdotool key Tab; idle
xdotool key Home; for _ in $(seq 10); do xdotool key Down; done; idle
shot 80-settlement-dialog
xdotool key alt+c
prev=$(waitname "LIQUIDAZIONE IVA PERIODICA DEL MESE DI NOVEMBRE $year" 60) || { shot 80-no-preview; fail "no preview of November's settlement"; }
idle
shot 81-settlement-preview
topdf "$prev" "$work/liquidazione.pdf" 82
cp "$work/liquidazione.pdf" "$out/" && pdftext "$work/liquidazione.pdf" > "$work/liquidazione.txt"
closepreview "$prev"
dump PRGIVA > "$work/prgiva.txt"
stored=$(tr ';' '\n' < "$work/prgiva.txt" | grep -v -E '=(0|0\.00)?$' | paste -sd';')
echo "stored: $stored"
# Sales VAT 220.00 and receipts VAT 22.00 + 5.00 + 44.00 + 10.00, less the purchase's 110.00.
[ "$stored" = "PRGANNO=$year;DEB11=191.00" ] || fail "November's settlement is not a debit of 191.00: $stored"
if grep -q "[A-Za-z0-9]" "$work/liquidazione.txt"; then
  grep -q "191,00" "$work/liquidazione.txt" || fail "the settlement's PDF does not show 191,00"
else
  echo "NOTE: the settlement's PDF holds no text to read (its letters are drawn as shapes)"
fi
step "VAT settlement"

# ---- 10. the cash account's ledger: "Mastrino Contabile" -------------------------------------------------
menu 153 97                                          # "Contabilita'" > "Mastrino Contabile"
dlg=$(waitname "Mastrino Contabile") || fail "Mastrino Contabile does not open"
idle; focus "$dlg"
fld 101001
shot 90-ledger-selection
xdotool key Return
waitgone "$dlg" 10 || { shot 90-stuck; fail "the ledger's selection stays open"; }
idle
shot 91-ledger
[ "$(changed 90-ledger-selection 91-ledger 1240x600+10+190)" != "0" ] || fail "no ledger window"
# The cash account's balance, from the journal's rows: the three days' receipts.
cash=$(dump PRINOTA2 | python3 -c '
import sys
from decimal import Decimal as D
t = D(0)
for l in sys.stdin:
    f = dict(x.split("=", 1) for x in l.strip().split(";") if "=" in x)
    if f.get("CONTO") == "101001":
        t += D(f["IMPORTO"] or "0") * (1 if f["SEGNO"] == "D" else -1)
print(t)')
[ "$cash" = "531.00" ] || fail "the cash account's balance is $cash, not 531.00"
focus "$main"
xdotool key Escape
idle
step "ledger"

# ---- 11. the journal book to PDF ------------------------------------------------------------------------------
menu 216 52                                          # "Stampe" > "Stampa Libro Giornale"
dlg=$(waitname "Stampa Libro Giornale") || fail "Stampa Libro Giornale opens no dialog"
idle; focus "$dlg"
xdotool key Home; xdotool type --delay 30 01112026; xdotool key Tab; idle        # November: its entries
xdotool key Home; xdotool type --delay 30 30112026; xdotool key Tab; idle
shot 100-book-dialog
xdotool key alt+c
prev=""
for _ in $(seq 600); do                              # a renumbering offered first is accepted
  q=$(other)
  case "$(xdotool getwindowname "${q:-0}" 2>/dev/null)" in
    *"LIBRO GIORNALE"*) prev=$q; break ;;         # the preview (its title in capitals)
    "Stampa Libro Giornale") [ "$q" != "$dlg" ] && { shot 101-book-question; focus "$q"; xdotool key Return; waitgone "$q" 10; } ;;
  esac
  sleep 0.1
done
[ -n "$prev" ] || { shot 101-no-preview; fail "no preview of the journal book"; }
idle
shot 102-book-preview
topdf "$prev" "$work/giornale.pdf" 103
cp "$work/giornale.pdf" "$out/"
command -v pdftoppm >/dev/null && pdftoppm -r 60 -f 1 -l 1 -png "$work/giornale.pdf" "$out/104-book-pdf"
closepreview "$prev"
step "journal book"

# ---- 12. the balance sheet -----------------------------------------------------------------------------------------
menu 153 167                                         # "Contabilita'" > "Bilancio Contabile"
dlg=$(waitname "Bilancio Contabile") || { shot 110-no-balance; fail "Bilancio Contabile opens no dialog"; }
idle; focus "$dlg"
shot 110-balance-dialog
xdotool key alt+c
prev=$(waitname "BILANCIO CONTABILE AL" 60) || { shot 111-no-preview; fail "no preview of the balance sheet"; }
idle
shot 111-balance-sheet
winorigin "$prev"
xdotool mousemove $((WX + 80)) $((WY + 35)) click 1; idle       # the next page
shot 112-income-statement
closepreview "$prev"
step "balance sheet"

# ---- 13. the year-end closing ------------------------------------------------------------------------------------------
utility() {
  focus "$main"
  xdotool mousemove $((MX + 322)) $((MY + 9)) click 1; idle
  for _ in $(seq "$1"); do xdotool key Down; sleep 0.1; done
  xdotool key Return
  xdotool mousemove 640 790
}
before=$(dump PRINOTA | wc -l)
utility 4
for _ in 1 2; do                                     # the closing password, chosen and repeated
  pw=$(waitname "Password Chiusura Gestione") || { shot 120-no-password; fail "Chiusura Gestione asks for no password"; }
  idle; focus "$pw"
  xdotool type --delay 30 chiudi; xdotool key Return
  waitgone "$pw" 10
done
shot 120-closing-question
reply Return "$dlg"                                     # "PROCEDERE CON LA CHIUSURA GESTIONE ?" Yes
dlg=$(waitname "Cambio Anno Contabile") || { shot 121-no-date; fail "the date of the year change is not asked"; }
idle; focus "$dlg"
xdotool key Home; xdotool type --delay 40 "3112$year"
shot 121-closing-date
xdotool key alt+c
waitgone "$dlg" 10
reply Return "$dlg"                                     # "CONFERMI CHIUSURA GESTIONE AL ... ?" Yes
box=""
for _ in $(seq 600); do                              # the progress, then the final box
  box=$(other)
  if [ -n "$box" ]; then case "$(xdotool getwindowname "$box" 2>/dev/null)" in "Chiusura Gestione al"*) ;; *) break ;; esac; fi
  sleep 0.1
done
shot 122-closing-done
reply Return "$dlg"
[ -f "$data/AZ1/$year/PRINOTA.DBF" ] || fail "no archive of $year"
[ "$(dump "$year/PRINOTA" | wc -l)" -eq "$before" ] || fail "the archive does not hold the year's $before entries"
dump PRINOTA > "$work/openings.txt"
dump PRINOTA2 > "$work/openings2.txt"
[ -s "$work/openings.txt" ] || fail "no opening entries"
grep -v "PNTDEL=$((year + 1))0101" "$work/openings.txt" && fail "the new year holds entries other than the openings"
grep -q "CONTO=101001;.*IMPORTO=531.00" "$work/openings2.txt" || fail "the cash is not opened with 531.00"
# Revenues 1000.00 + 450.00 (the receipts net of VAT) less the costs 500.00.
grep -q "CONTO=201003;SEGNO=A;.*IMPORTO=950.00;DESCR=Risultato d'esercizio" "$work/openings2.txt" || fail "the year's result is not a profit of 950.00"
grep -q "CONTO=101002;SEGNO=D;CLIFOR=1;IMPORTO=1220.00" "$work/openings2.txt" || fail "the customer is not opened with 1220.00"
grep -q "CONTO=201001;SEGNO=A;CLIFOR=1;IMPORTO=610.00" "$work/openings2.txt" || fail "the supplier is not opened with 610.00"
step "year-end closing"

# ---- 14. the archived year: "Selezione Gestione" -------------------------------------------------------------------------
shot 130-before-archive
utility 3
dlg=$(waitname "Selezione Gestione") || fail "Selezione Gestione does not open"
idle; focus "$dlg"
shot 131-archive-list
xdotool key Down; idle; xdotool key Return
waitgone "$dlg" 10 || fail "Selezione Gestione stays open"
idle
shot 132-archive
[ "$(inside)" = "$data/AZ1/$year" ] || fail "the archive's folder is not current: $(inside)"
[ -z "$(other)" ] || { shot 132-box; fail "a box is open after choosing the archived year"; }
[ "$(changed 130-before-archive 132-archive 600x200+0+80)" != "0" ] || fail "the frame shows no archived year"
menu 153 97
dlg=$(waitname "Mastrino Contabile") || fail "Mastrino Contabile does not open on the archived year"
idle; focus "$dlg"
fld 101001
xdotool key Return
waitgone "$dlg" 10
idle
shot 133-archive-ledger
[ "$(changed 132-archive 133-archive-ledger 1240x600+10+190)" != "0" ] || fail "no ledger window on the archived year"
focus "$main"; xdotool key Escape; idle
utility 3
dlg=$(waitname "Selezione Gestione") || fail "Selezione Gestione does not open again"
idle; focus "$dlg"
xdotool key Home Return
waitgone "$dlg" 10
idle
shot 134-current-year
[ -z "$(other)" ] || { shot 134-box; fail "a box is open after choosing the current year"; }
[ "$(changed 132-archive 134-current-year 600x200+0+80)" != "0" ] || fail "the frame still shows the archived year"
[ "$(inside)" = "$data/AZ1" ] || fail "the current year's folder is not current again"
step "archived year"
echo "PASS in $(( $(date +%s) - t0 ))s: screenshots in $out"
