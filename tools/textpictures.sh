#!/bin/sh
# Renews the sample disc's pictures of words (the strap warning, the Nunchuk
# warning's backdrop, the title's name and its prompt) with the textpicture
# tool of a build: tools/textpictures.sh [BUILD] (default build-plain).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-$root/build-plain}/bin/textpicture
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
out=$root/disc/global/gtex
"$tool" "$out/strap_english_a.png" 256 256 "$font" E9E8E0FF 2A2A2AFF \
  "26:WARNING" "8:" "15:Use the wrist strap." "15:Keep it on your wrist" "15:while you play." "12:" \
  "14:Press A to go on."
"$tool" "$out/strap_english_b.png" 256 256 "$font" E9E8E0FF 2A2A2AFF \
  "26:WARNING" "8:" "15:Leave room around you:" "15:keep clear of people" "15:and things nearby." "12:" \
  "14:Press A to go on."
"$tool" "$out/title_centre.png" 256 128 "$font" F8A820FF FFFFFFFF "40:QUICKSTEP"
"$tool" "$out/title_continue.png" 256 32 "$font" FFFFFF00 FFFFFFFF "20:Press 1 for the menu"
