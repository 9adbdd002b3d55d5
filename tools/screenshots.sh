#!/usr/bin/env bash
# Saves a screenshot of every screen of the game into a folder (default
# /tmp/ninefold-shots), each from a real headless run of the program on a
# scratch store.
set -euo pipefail
BIN=${BIN:-build/ninefold}
OUT=${1:-/tmp/ninefold-shots}
mkdir -p "$OUT"
DATA=$(mktemp -d)
trap 'rm -rf "$DATA"' EXIT
shot() {
  local name=$1
  shift
  "$BIN" --headless --data-dir "$DATA" --seed 5 "$@" --screenshot "$OUT/$name.png" 2>/dev/null >/dev/null
  echo "$OUT/$name.png"
}
shot loading --frames 40
# A first game gives the store a best score and a game to continue.
"$BIN" --headless --data-dir "$DATA" --seed 5 --autoplay 1 >/dev/null 2>&1
shot home --frames 160
shot game --frames 700 --autoplay 1
shot banner --frames 135 --show GameBanner
shot settings --frames 175 --show SetView
shot homesettings --frames 175 --show HomeSetView
shot gameover --frames 175 --show RewardView
