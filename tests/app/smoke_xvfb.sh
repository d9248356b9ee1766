#!/usr/bin/env bash
# The real program on a real X server (Xvfb), driven as a person would:
# a mouse click on a menu title opens its popup, the keyboard (F10, Left,
# Down, Enter) chooses "Informazioni" in the "?" menu; the agenda's record
# dialog closes with Escape from a field of its tab page and saves with
# Alt+S, an accented word is searched and found, the empty list's export
# says there is nothing to export, the list is exported with a box naming
# the file; Alt+F4 asks "Fine Lavoro ?" and Enter closes the
# program with exit code 0; then, under a window manager, the restored main
# window is checked to lie on the screen.  While it waits idle it must not
# use the processor.  Screenshots go to the artefacts folder.  Exit 77
# (skipped) when no X server can be started.
#
#   smoke_xvfb.sh PROGRAM ARTEFACTS_FOLDER
set -u
prog=$1
out=$2

work_name=ctb_smoke
source "$(dirname "$0")/xvfb_common.sh"
# The window manager of the last step ends with the program and the display.
trap '[ -n "${wmpid:-}" ] && kill "$wmpid" 2>/dev/null; cleanup' EXIT

# A data folder whose name has a blank and an accented letter; temporary
# files and desktop settings inside the scratch folder.
export CONTABILITA_HOME="$work/Dati Società"
mkdir -p "$work/tmp" "$work/desktop"
export TMPDIR="$work/tmp"
export XDG_DATA_DIRS="$work/desktop" XDG_CONFIG_DIRS="$work/desktop"
export XDG_DATA_HOME="$work/desktop" XDG_CONFIG_HOME="$work/desktop"
start
shot 01-main

# Idle: the process uses (almost) no processor time in two seconds.
ticks() { awk '{print $14 + $15}' "/proc/$ppid_/stat"; }
t0=$(ticks); sleep 2; t1=$(ticks)
idle=$((t1 - t0))
echo "processor ticks in 2 idle seconds: $idle"
[ "$idle" -le 10 ] || fail "the idle program uses the processor ($idle ticks in 2 s)"

# A real mouse click on the first title of the menu bar opens its popup.
xdotool mousemove 28 12 click 1
idle
shot 02-menu-click
px=$(changed 01-main 02-menu-click 300x200+0+30)
echo "pixels changed under the menu bar: $px"
[ "${px:-0}" -gt 500 ] || fail "a click on the menu bar opens no popup"
xdotool key Escape; idle; xdotool key Escape; idle

# The keyboard: F10 enters the menu bar, Left goes round to "?", Down and
# Enter choose "Informazioni".
xdotool key F10; idle
xdotool key Left; idle
shot 03-menu-keyboard
xdotool key Down; idle
xdotool key Return
about=$(waitwin "Informazioni sul programma") || fail "Informazioni does not open"
idle
shot 04-about
# Without a window manager nobody gives a new window the keyboard focus.
# The box opens on "OK", drawn as the default button: Enter closes it and
# opens nothing.  Opened again, Alt+S presses "Sistema", whose box Enter
# closes; Escape closes the about box.
other() { xdotool search --onlyvisible --name "Contabilit" 2>/dev/null | grep -v "^$main\$" | tail -1; }
xdotool windowfocus --sync "$about" 2>/dev/null
xdotool key Return; idle
[ -z "$(other)" ] || fail "Enter in the about box opens a box"
xdotool search --onlyvisible --name "Informazioni sul programma" >/dev/null 2>&1 && fail "Enter does not close the about box"
xdotool key F10; idle; xdotool key Left; idle; xdotool key Down; idle; xdotool key Return
about=$(waitwin "Informazioni sul programma") || fail "Informazioni does not open again"
idle
xdotool windowfocus --sync "$about" 2>/dev/null
xdotool key alt+s; idle
sys=$(other)
[ -n "$sys" ] || fail "\"Sistema\" opens no box"
shot 05-sistema
xdotool windowfocus --sync "$sys" 2>/dev/null
xdotool key Return; idle
xdotool windowfocus --sync "$about" 2>/dev/null
xdotool key Escape; idle
xdotool search --onlyvisible --name "Informazioni sul programma" >/dev/null 2>&1 && fail "the about box does not close"

# The agenda, from its bar button; F1 opens its record dialog, whose
# fields sit on a tab page.
dialogs() { xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1; }
gone() {
  for _ in $(seq 30); do [ -z "$(dialogs "$1")" ] && return 0; sleep 0.1; done
  return 1
}
# Types text with accented letters: each one as its own key (a fast run of
# remapped keys loses some).
typeslow() {
  local s=$1 i ch
  for ((i = 0; i < ${#s}; i++)); do
    ch=${s:i:1}
    case "$ch" in
      è) xdotool key egrave ;;
      à) xdotool key agrave ;;
      " ") xdotool key space ;;
      *) xdotool type "$ch" ;;
    esac
    sleep 0.05
  done
}
# Alt+G opens "Agenda", the title of that letter (Alt+A opens "Aziende").
xdotool key alt+g; idle
shot 06-menu-agenda
px=$(changed 01-main 06-menu-agenda 120x60+245+20)
echo "pixels changed under \"Agenda\": $px"
[ "${px:-0}" -gt 300 ] || fail "Alt+G does not open \"Agenda\""
xdotool key Escape; idle; xdotool key Escape; idle
# The agenda, a document window: Escape closes it; opened again, the
# close button of its title bar closes it too.
xdotool mousemove 488 50 click 1; idle
dialogs "Agenda Impegni" >/dev/null
xdotool key Escape; idle
shot 06-agenda-escape
px=$(changed 01-main 06-agenda-escape 1200x500+20+150)
echo "pixels changed by the agenda after Escape: $px"
[ "${px:-0}" -lt 300 ] || fail "Escape does not close the agenda"
xdotool mousemove 488 50 click 1; idle
shot 07-agenda
# F12 on the empty list: a box says there is nothing to export, and no
# file is written.
xdotool key F12
box=$(waitwin "Esportazione") || fail "exporting the empty list says nothing"
idle
shot 07-nothing-to-export
ls "$TMPDIR"/contabilita-fogli-*/*.xlsx >/dev/null 2>&1 && fail "the empty list was written to a spreadsheet"
xdotool windowfocus --sync "$box" 2>/dev/null
xdotool key Return
gone "Esportazione" || fail "the box of the empty export does not close"
newrec() {
  xdotool key F1
  rec=$(waitwin "Nuova Agenda Impegni") || fail "F1 opens no record dialog in the agenda"
  xdotool windowfocus --sync "$rec" 2>/dev/null
  idle
  xdotool type "20122026"; xdotool key Tab; idle
  typeslow "Riunione: è già fissata"; idle
}
# Escape from the description, a field of the tab page, closes the dialog.
newrec
shot 08-record
xdotool key Escape
gone "Nuova Agenda Impegni" || fail "Escape from a field of the tab page does not close the record dialog"
# Alt+S presses "SALVA" (never types an "s"): the appointment is saved.
newrec
xdotool key alt+s; idle
shot 09-saved
xdotool key Return; idle        # "Agenda Impegni Salvata !"
gone "Nuova Agenda Impegni" || fail "Alt+S does not save and close the record dialog"
idle
shot 10-list
rows=$(compare -metric AE -crop 1200x14+6+196 "$out/10-list.png" "$out/07-agenda.png" null: 2>&1 | cut -d' ' -f1)
echo "pixels of the first row after saving: $rows"
[ "${rows:-0}" -gt 300 ] || fail "the saved appointment is not in the list"
# Searching an accented word finds it: the row stays.
xdotool key F8
search=$(waitwin "Ricerca Agenda") || fail "F8 opens no search"
xdotool windowfocus --sync "$search" 2>/dev/null
typeslow "già"; idle
shot 11-search
xdotool key Return; idle
gone "Ricerca Agenda" || fail "the search does not close"
shot 12-found
lost=$(changed 10-list 12-found 1200x14+6+196)
echo "pixels of the first row changed by the search: $lost"
[ "${lost:-0}" -lt 300 ] || fail "searching \"già\" does not find \"Riunione: è già fissata\""
# F12 exports the whole list (the agenda opened again, without the
# search): with no spreadsheet program on the desktop, a box names the
# file and its folder.
xdotool key ctrl+F4; idle
xdotool mousemove 488 50 click 1; idle
xdotool key F12
box=$(waitwin "Esportazione") || fail "the export shows no box naming the file"
idle
shot 13-export
ls "$TMPDIR"/contabilita-fogli-*/*.xlsx >/dev/null 2>&1 || fail "the export wrote no spreadsheet"
xdotool windowfocus --sync "$box" 2>/dev/null
xdotool key Return
gone "Esportazione" || fail "the export box does not close"
# The close button of the document window's title bar closes it.
xdotool mousemove 1245 98 click 1; idle
xdotool mousemove 640 600; idle
shot 14-agenda-closed-by-mouse
px=$(changed 01-main 14-agenda-closed-by-mouse 1200x500+20+150)
echo "pixels changed by the agenda after its close button: $px"
[ "${px:-0}" -lt 300 ] || fail "the title bar's close button does not close the agenda"

# Closing: Alt+F4 asks "Fine Lavoro ?"; Enter (Yes) ends the program.
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus "$main" 2>/dev/null
xdotool key alt+F4; idle
shot 06-fine-lavoro
box=$(other)
[ -n "$box" ] || fail "\"Fine Lavoro ?\" does not appear"
xdotool windowfocus --sync "$box" 2>/dev/null
xdotool key Return
for _ in $(seq 50); do kill -0 "$ppid_" 2>/dev/null || break; sleep 0.1; done
kill -0 "$ppid_" 2>/dev/null && fail "the program does not end after Yes"
wait "$ppid_"; code=$?
ppid_=""
[ "$code" -eq 0 ] || fail "exit code $code: $(cat "$work/program.log")"

# Under a window manager: the main window starts maximised; restored (a
# double click on its title bar) it is nine tenths of the screen, with its
# title bar and borders on the screen.
if command -v openbox >/dev/null; then
  # the window manager with the system's folders (its settings and themes)
  XDG_CONFIG_DIRS=/etc/xdg XDG_DATA_DIRS=/usr/local/share:/usr/share XDG_CONFIG_HOME="$work/wm" \
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wmpid=$!
  for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
  kill -0 "$wmpid" 2>/dev/null || fail "openbox does not start: $(cat "$work/openbox.log")"
  # a new data folder: no appointment due to show at the start
  CONTABILITA_HOME="$work/Dati2" "$prog" >"$work/program2.log" 2>&1 &
  ppid_=$!
  main=$(waitwin "Contabilit") || fail "the main window does not appear under the window manager"
  idle
  shot 15-maximised
  xdotool mousemove 640 8 click --repeat 2 --delay 80 1
  idle
  shot 16-restored
  X="" Y="" WIDTH="" HEIGHT=""
  for _ in $(seq 20); do
    main=$(waitwin "Contabilit") || break
    eval "$(xdotool getwindowgeometry --shell "$main" 2>/dev/null)"
    [ -n "$WIDTH" ] && break
    sleep 0.2
  done
  [ -n "$WIDTH" ] || fail "the main window's place cannot be read under the window manager"
  echo "restored main window: ${WIDTH}x${HEIGHT} at $X,$Y"
  [ "$X" -ge 0 ] && [ "$Y" -ge 10 ] && [ $((X + WIDTH)) -le 1280 ] && [ $((Y + HEIGHT)) -le 800 ] ||
    fail "the restored main window is not inside the screen (${WIDTH}x${HEIGHT} at $X,$Y)"
  [ "$WIDTH" -ge 1000 ] && [ "$WIDTH" -le 1216 ] || fail "the restored main window is not nine tenths of the screen wide ($WIDTH)"
  kill "$ppid_" 2>/dev/null; wait "$ppid_" 2>/dev/null; ppid_=""
  kill "$wmpid" 2>/dev/null
else
  echo "SKIPPED the restore check: openbox is not installed (tools/setup-deps.sh installs it)"
fi
echo "PASS: screenshots in $out"
