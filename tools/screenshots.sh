#!/usr/bin/env bash
# Saves a screenshot of every screen of the game into a folder (default
# /tmp/ninefold-shots), each from a real headless run of the program driving
# the real widgets, on a scratch store.
set -euo pipefail
BIN=${BIN:-build/ninefold}
OUT=${1:-/tmp/ninefold-shots}
mkdir -p "$OUT"
DATA=$(mktemp -d)
trap 'rm -rf "$DATA"' EXIT
shot() {
  local name=$1
  shift
  "$BIN" --headless --data-dir "$DATA" --seed 5 "$@" --screenshot "$OUT/$name.png" >/dev/null 2>&1
  echo "$OUT/$name.png"
}
shot loading --frames 50
shot game --show game
shot settings --show settings
shot drag --show drag
shot keys --show keys
shot focus --show focus
shot clear --show clear
shot gameover --show gameover
# The game over left a best score: the home screen shows it and a new game opens the banner.
shot home --show home
shot homesettings --show homesettings
shot banner --show banner
shot daily --show daily --date 2026-12-25
shot dailyresult --show dailyresult --date 2026-12-25
shot stats --show stats --date 2026-12-25
