#!/usr/bin/env bash
# Starts quenlark under Xvfb with a prepared data directory and saves PNG screenshots of its windows:
# splash, main window (with and without legend), the message form with one and with two buttons, and the patient
# assignment form; then every page of the setup dialog and the test list editor through quenlark_formshots.
# Needs Xvfb, xdotool and ImageMagick's "import" (scripts/setup.sh installs them).
#
#   tools/screenshots.sh [output-directory]      (default: build/screenshots)
#
# QL_BIN names another quenlark binary (default: build/bin/quenlark).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${QL_BIN:-$root/build/bin/quenlark}"
out="${1:-$root/build/screenshots}"
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
[ -x "$bin" ] || { echo "screenshots: $bin not built (cmake --build build --target quenlark)" >&2; exit 1; }
mkdir -p "$out"

work="$(mktemp -d)"
display=":$((90 + RANDOM % 100))"
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The prepared data directory: complete practice data, LDT output, the patient form switched on ("Daten ergänzen"),
# device class DATEI-QNK whose packets are record sets already.
data="$work/data"
mkdir -p "$data"
printf '%s\r\n' \
  '[geraet]' 'count=89' 'com1=DATEI-QNK' 'GN1=1' 'rfdatum1=d/m/y' \
  '[mode]' 'com1=COM1 9600 TEST' \
  '[8220]' '0201=123456700' '0203=Praxis Dr. Müller' '0205=Hauptstraße 1' '0215=12345' '0216=Musterstadt' \
  '8300=Praxislabor' '8312=000' \
  '[settings]' 'LDT1=1' 'de1=1' 'FMeldung=1' \
  | iconv -f UTF-8 -t WINDOWS-1252 > "$data/Quenlark.ini"

shot() { # name
  sleep 1
  DISPLAY="$display" import -window root "$out/$1.png"
  echo "screenshots: $out/$1.png"
}
key() {
  DISPLAY="$display" xdotool key --clearmodifiers "$@"
  sleep 0.7
}
focus_main() {
  # Without a window manager the input focus is set directly on the visible main window.
  local id
  id="$(DISPLAY="$display" xdotool search --onlyvisible --name 'Quenlark' 2>/dev/null | head -1 || true)"
  if [ -n "$id" ]; then
    DISPLAY="$display" xdotool windowfocus "$id" 2>/dev/null || true
  fi
  sleep 0.3
}

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1

DISPLAY="$display" QT_QPA_PLATFORM=xcb "$bin" --data-dir "$data" >"$work/quenlark.log" 2>&1 &
app_pid=$!
sleep 1
shot splash
sleep 3
focus_main
shot main

key ctrl+l
shot main_legend
key ctrl+l

# "&Info": the message form with one button.
key alt+i
shot message_one_button
key Return

# "Einstellungen sichern": the question with "Ja" and "Nein".
focus_main
key alt+e Down Down Return
shot message_two_buttons
key Escape
sleep 1
key Return

# A packet with a patient: the evaluation shows the patient assignment form.
focus_main
printf 'H|\\^&|||DATEI^^1|||||||||20150105142000|\r\nP|1||4711||Muster^Max||19600315|M|\r\nO|1||4711|^^^CRP|\r\nR|1|^^^CRP|12.5|mg/L|0 5|H||F|||20150105142500|\r\nL|1|N\r\n' \
  > "$data/X0100001.rd1"
: > "$data/X0100001.tx1"
sleep 4
shot patient_form

# The setup dialog's pages and the test list editor, filled from a prepared data directory, drawn on the same display.
formshots="$(dirname "$bin")/quenlark_formshots"
if [ -x "$formshots" ]; then
  DISPLAY="$display" QT_QPA_PLATFORM=xcb "$formshots" "$out"
else
  echo "screenshots: $formshots not built (cmake --build build --target quenlark_formshots)" >&2
  exit 1
fi

echo "screenshots: done ($out)"
