#!/usr/bin/env bash
# Installs the Windows setup silently into a fresh Wine prefix (Romanian
# regional settings) and walks the installed program, in real windows on a
# private Xvfb display, through what an operator does first: sign in against
# the demo database, open the report, export a workbook, show the summary.
# Then checks where the remembered login was kept, uninstalls silently and
# checks what the uninstaller left. Screenshots go to OUT (default dist/shots).
#
#   scripts/windows/try-installed.sh [SETUP.exe] [OUT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
setup=${1:-$(ls -t "$root"/dist/wPelvaro-*-setup.exe | head -1)}
out=${2:-$root/dist/shots}
mkdir -p "$out"
work=$(mktemp -d /tmp/wpelvaro-try.XXXXXX)
chmod 755 "$work" # the database server runs as its own user
say() { printf '[try %s] %s\n' "$(date +%H:%M:%S)" "$*"; }
fail() { echo "FAILED: $*" >&2; shot failure; exit 1; }

export WPELVARO_DEMO_PGDIR=$work/pg
# shellcheck source=wine-env.sh
. "$here/wine-env.sh"
cleanup() {
  wine_session_end
  "$root/scripts/demo-db.sh" stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
shot() { import -window root "$out/$1.png" 2>/dev/null || true; }
# The newest top-level X window whose name is exactly $1, waiting for it.
window() {
  local id=""
  for _ in $(seq 1 120); do
    id=$(xdotool search --onlyvisible --name "^($1)\$" 2>/dev/null | tail -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.5
  done
  return 1
}
keys() { xdotool key --delay 60 "$@"; sleep 0.3; }
type_text() { xdotool type --delay 40 "$1"; sleep 0.3; }

say "demo database"
"$root/scripts/demo-db.sh" start >/dev/null

say "fresh Wine prefix under a Romanian locale"
wine_session "$work/prefix" "$work/locale"

say "silent install of $(basename "$setup")"
wine "$setup" /S # returns when the installer has finished
pf="$WINEPREFIX/drive_c/Program Files/wPelvaro"
[ -f "$pf/wPelvaro.exe" ] || fail "nothing installed under Program Files"
[ -f "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/wPelvaro.lnk" ] || fail "no Start-menu shortcut"
roaming="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming"
rm -f "$roaming/KavTerel.json"

say "starting the installed program"
started=$(date +%s%N)
(cd "$pf" && wine "C:\\Program Files\\wPelvaro\\wPelvaro.exe" >"$work/program.log" 2>&1 &)
menu=$(window fMenuPelvaro) || fail "the main window did not appear"
say "main window after $(( ($(date +%s%N) - started) / 1000000 )) ms (Wine start included)"
sleep 1
xdotool windowactivate --sync "$menu" 2>/dev/null || true
shot 1-main
# "Login" has the focus in the main window.
keys space
login=$(window frmLogin) || fail "the login form did not appear"
xdotool windowactivate --sync "$login" 2>/dev/null || true
sleep 0.5
# The caret starts in the password; the tab order goes on to the button,
# the company and the user.
type_text demo123
keys Tab Tab ctrl+a
type_text "Demo Alimentara SRL"
keys Tab ctrl+a
type_text operator
shot 2-login
keys shift+Tab shift+Tab Return
sleep 3
shot 3-signed-in
[ -f "$roaming/KavTerel.json" ] || fail "no remembered login in the roaming application data"
say "remembered login: $(tr -d '\0' < "$roaming/KavTerel.json" | head -c 400)"

say "the report"
xdotool windowactivate --sync "$menu" 2>/dev/null || true
# The three screen buttons follow "Login" in the tab order.
keys Tab Tab Tab
keys space
report=$(window "(fAmbalajeIntroduseInTara|Ambalaje introduse in tara)") || fail "the report did not appear"
xdotool windowactivate --sync "$report" 2>/dev/null || true
sleep 1
shot 4-report-empty
# "Cauta" has the focus; the date boxes propose the last month.
started=$(date +%s%N)
keys space
sleep 4
shot 5-report
say "report searched ($(( ($(date +%s%N) - started) / 1000000 )) ms including the pause for the screenshot)"

say "export"
# Buttons by their place in the window (the tab key walks the date boxes' sections).
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.5; }
click "$report" 638 55 # "Export Excel"
# The system's save dialog (Wine's here), its title empty: given time to show.
sleep 3
shot 6-save-dialog
# The proposed name is the all-users application-data folder, the screen's
# prefix and today's date: accepted as it is.
keys Return
sleep 4
shot 7-exported
book=$(ls "$WINEPREFIX"/drive_c/ProgramData/AmbalajeIntroduseInTara_*.xlsx 2>/dev/null | head -1)
[ -n "$book" ] || fail "no workbook in C:\\ProgramData"
/usr/bin/python3 - "$book" <<'PY'
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
print("[try] workbook:", wb.sheetnames, ws.max_row, "rows;", "A1 =", ws["A1"].value)
PY

say "summary"
xdotool windowactivate --sync "$report" 2>/dev/null || true
click "$report" 372 22 # "Sumar declaratie"
summary=$(window "Sumar declaratie") || { shot 8-no-summary; fail "no summary window"; }
sleep 1
shot 8-summary

say "uninstall"
kill_program() { wine taskkill /im wPelvaro.exe /f >/dev/null 2>&1 || true; sleep 1; }
kill_program
wine "$pf/Uninstall.exe" /S
for _ in $(seq 1 60); do [ -e "$pf/wPelvaro.exe" ] || break; sleep 0.5; done
[ ! -e "$pf/wPelvaro.exe" ] || fail "the uninstaller left the program"
[ ! -e "$pf" ] || fail "the uninstaller left $(ls "$pf")"
[ -f "$roaming/KavTerel.json" ] || fail "the uninstaller took the remembered login"
[ -f "$book" ] || fail "the uninstaller took an exported workbook"
say "uninstalled: Program Files folder and shortcut gone; remembered login and workbook kept"
say "screenshots in $out"
