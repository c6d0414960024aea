#!/bin/bash
# Renews the sample disc's pictures of words (the strap warning's two
# pictures in each console language the flow tells apart, and the title's
# name) with the textpicture tool of a build: tools/textpictures.sh [BUILD]
# (default build-plain). The texts are UTF-8; the font has their letters.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-$root/build-plain}/bin/textpicture
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
out=$root/disc/global/gtex
# strap LANGUAGE TITLE PROMPT "A1" "A2" "A3" "B1" "B2" "B3": the strap's
# picture a (the wrist strap) and picture b (room around the player).
strap() {
  "$tool" "$out/strap_$1_a.png" 256 256 "$font" E9E8E0FF 2A2A2AFF \
    "26:$2" "8:" "15:$4" "15:$5" "15:$6" "12:" "14:$3"
  "$tool" "$out/strap_$1_b.png" 256 256 "$font" E9E8E0FF 2A2A2AFF \
    "26:$2" "8:" "15:$7" "15:$8" "15:$9" "12:" "14:$3"
}
strap english "WARNING" "Press A (Space) to go on." \
  "Use the wrist strap." "Keep it on your wrist" "while you play." \
  "Leave room around you:" "keep clear of people" "and things nearby."
strap german "ACHTUNG" "A (Leertaste): weiter" \
  "Lege die Schlaufe" "um dein Handgelenk," "solange du spielst." \
  "Halte Abstand:" "keine Personen und" "Dinge in der Nähe."
strap french "ATTENTION" "A (Espace) pour continuer" \
  "Utilise la dragonne." "Garde-la au poignet" "pendant que tu joues." \
  "Laisse de la place :" "écarte-toi des gens" "et des objets proches."
strap spanish "ATENCIÓN" "A (Espacio) para seguir" \
  "Usa la correa." "Llévala en la muñeca" "mientras juegas." \
  "Deja espacio libre:" "lejos de personas" "y de objetos cercanos."
strap italian "ATTENZIONE" "A (Spazio) per continuare" \
  "Usa il cinturino." "Tienilo al polso" "mentre giochi." \
  "Lascia spazio intorno:" "lontano da persone" "e oggetti vicini."
strap dutch "WAARSCHUWING" "A (Spatie) om verder te gaan" \
  "Gebruik de polsband." "Houd hem om je pols" "terwijl je speelt." \
  "Houd ruimte vrij:" "blijf uit de buurt van" "mensen en dingen."
"$tool" "$out/title_centre.png" 256 128 "$font" F8A820FF FFFFFFFF "40:QUICKSTEP"
