#!/usr/bin/env bash
# Starts quenlark under Xvfb and saves PNG screenshots of its windows: the first start on an empty data directory
# (missing practice data, locked setup, light blue fields); with a prepared data directory the splash, the main
# window (with and without legend), the message forms, the patient form, the monitor with long lines and with
# packets that went to error/ and notest/; every page of the setup dialog and the test list
# editor through quenlark_formshots; at 200 % (QT_SCALE_FACTOR=2) on a 1080p screen the main window with its
# legend, the setup dialog with a parameter line it cannot read, and the forms again. Each run
# ends with SIGTERM and checks that the normal shutdown wrote results.log.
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
prepare() { # directory [parameter line]
  mkdir -p "$1"
  printf '%s\r\n' \
    '[geraet]' 'count=89' 'com1=DATEI-QNK' 'GN1=1' 'rfdatum1=d/m/y' \
    '[mode]' "com1=${2:-9600,n,8,1,x 10 TEST 30000 100}" \
    '[8220]' '0201=123456700' '0203=Praxis Dr. Müller' '0205=Hauptstraße 1' '0215=12345' '0216=Musterstadt' \
    '8300=Praxislabor' '8312=000' \
    '[settings]' 'LDT1=1' 'de1=1' 'FMeldung=0' \
    | iconv -f UTF-8 -t WINDOWS-1252 > "$1/Quenlark.ini"
}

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
  id="$(DISPLAY="$display" xdotool search --onlyvisible --name '^Quenlark$' 2>/dev/null | head -1 || true)"
  if [ -n "$id" ]; then
    DISPLAY="$display" xdotool windowfocus "$id" 2>/dev/null || true
  fi
  sleep 0.3
}
start_x() { # geometry
  Xvfb "$display" -screen 0 "$1" -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  sleep 1
}
stop_x() {
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
}
start_app() { # data directory [extra environment]
  env DISPLAY="$display" QT_QPA_PLATFORM=xcb "${@:2}" "$bin" --data-dir "$1" >"$work/quenlark.log" 2>&1 &
  app_pid=$!
}
# Ends the program as the session's end would (SIGTERM) and checks that the normal shutdown ran.
stop_app() { # data directory
  kill -TERM "$app_pid" 2>/dev/null || true
  for _ in $(seq 1 50); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.2
  done
  if kill -0 "$app_pid" 2>/dev/null; then
    echo "screenshots: quenlark did not end on SIGTERM" >&2
    kill -KILL "$app_pid" 2>/dev/null || true
    exit 1
  fi
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  [ -f "$1/results.log" ] || { echo "screenshots: no results.log after SIGTERM" >&2; exit 1; }
}
packet() { # data directory, number, record lines (LF-separated)
  printf '%s' "$3" | sed 's/$/\r/' | iconv -f UTF-8 -t WINDOWS-1252 > "$1/X01$2.rd1"
  : > "$1/X01$2.tx1"
}

# 1. First start on an empty data directory: splash, the message about the missing practice data (never under the
#    data-cleaning notice), the locked setup telling how to release it, the setup with its light blue fields.
start_x 1024x768x24
first="$work/first"
mkdir -p "$first"
start_app "$first"
sleep 1
shot first_1_splash
sleep 3
shot first_2_missing_data
key Return
focus_main
shot first_3_main
key alt+s
shot first_4_setup_locked
key Return
focus_main
key alt+e t
key alt+s
key Right Return
sleep 1
shot first_5_setup_light_blue
key Escape
key Escape
stop_app "$first"

# 2. The working program: main window, legend, message forms, the patient form, the monitor with long lines and
#    with packets that end in error/ and notest/.
data="$work/data"
prepare "$data"
start_app "$data"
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
key alt+e s
shot message_two_buttons
key Escape
sleep 1
key Return

# A packet with a patient: the evaluation shows the patient assignment form.
focus_main
packet "$data" 00001 $'H|\\^&|||DATEI^^1|||||||||20150105142000|\nP|1||4711||Muster^Max||19600315|M|\nO|1||4711|^^^CRP|\nR|1|^^^CRP|12.5|mg/L|0 5|H||F|||20150105142500|\nL|1|N'
sleep 4
shot patient_form
key alt+udiaeresis
sleep 3

# Long names, a packet without tests and one that cannot be read.
packet "$data" 00002 $'H|\\^&|||DATEI^^1|||||||||20150105143000|\nP|1||4712||Mustermann-Oberhausen-Wiedenbrück^Maximiliane Friederike||19600315|F|\nO|1||4712|^^^CRP|\nR|1|^^^CRP|3.1|mg/L|0 5|N||F|||20150105143500|\nL|1|N'
sleep 4
key alt+udiaeresis
sleep 3
packet "$data" 00003 $'H|\\^&|||DATEI^^1|||||||||20150105144000|\nL|1|N'
sleep 3
printf 'kein Datensatz\r\n' > "$data/X0100004.rd1"
: > "$data/X0100004.tx1"
sleep 4
focus_main
shot main_monitor

stop_app "$data"

# The setup dialog's pages and the test list editor, filled from a prepared data directory, drawn on the same display.
formshots="$(dirname "$bin")/quenlark_formshots"
[ -x "$formshots" ] || { echo "screenshots: $formshots not built (cmake --build build --target quenlark_formshots)" >&2; exit 1; }
DISPLAY="$display" QT_QPA_PLATFORM=xcb "$formshots" "$out"
stop_x

# 3. 200 % on a 1080p screen: the main window with its legend, the setup dialog, the forms.
start_x 1920x1080x24
scaled="$work/scaled"
prepare "$scaled" 'COM1 9600 TEST'
start_app "$scaled" QT_SCALE_FACTOR=2
sleep 5
focus_main
key ctrl+l
shot scale200_main_legend
key alt+e t
key alt+s
key Right Return
sleep 1
shot scale200_setup
key Escape
key Escape
stop_app "$scaled"
DISPLAY="$display" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 "$formshots" "$out/scale200"
stop_x

echo "screenshots: done ($out)"
