#!/usr/bin/env python3
"""Writes proving.inp, the proving ground's input from power-on: the world
select's second world, the walk up the path past every station and the
ride, which ends the mission: `python3 tools/inputs/proving.py > tools/inputs/proving.inp`.

The steps are those of inputsteps.py."""

from inputsteps import hold, idle, note, press, until, write

# North is +z. The camera looks north, so the stick's up walks the hero
# north up the path (x = 24).
note("lines 0-1180: every 20 frames DOWN, then 1 five frames later: 1 skips")
note("the warnings, logos and movies and, on the title screen, opens the")
note("world select; the next DOWN moves its highlight to the second world")
note("(the proving ground) and the next 1 starts it")
# The line on which the first boot asks to create the save data: A there
# answers "Yes" as soon as the question shows.
BOOT_QUESTION = 288
note("line %d: A answers \"Yes\" to the first boot's question (create the save data)" % BOOT_QUESTION)
hold("connect ext=nunchuk", 1)
for k in range(59):
    press("DOWN", 4)
    if 6 + 20 * k < BOOT_QUESTION < 1 + 20 * (k + 1):
        press("1", BOOT_QUESTION - 7 - 20 * k)
        press("A", 20 * (k + 1) - BOOT_QUESTION)
    else:
        press("1", 14)
until(1350)
note("from line 1350, as the mission starts running: the stick held up walks")
note("the hero north past every station into the ride's sensor; the ride")
note("carries it to the end of the track, which ends the mission (won: the")
note("credits follow, and the title screen after them); the hold covers the")
note("stop at the sign (about 3.5 s, the mission script's), where the hero's")
note("movement is locked")
# The cut-scene at the path's south end holds the hero twice: the whole
# scene from about line 1360, and its second playing from about line 1620
# until B skips it; after it the hero stands a moment (the ride's frames
# then fall where the mirror shows it). The rest of the walk comes that
# much later.
SKIP_AT, STAND_AT, STAND_LINES = 300, 340, 5
SCENE_HOLD = 275 + STAND_LINES
note("line %d: B skips the cut-scene's second playing (the first is seen whole)" % (1350 + SKIP_AT))
note("lines %d-%d: the stick let go" % (1350 + STAND_AT, 1350 + STAND_AT + STAND_LINES - 1))
LOOK_FROM, LOOK_LINES = 990 + SCENE_HOLD, 145
note("lines %d-%d: + held too (the hero some 39 to 46.5 up the path, past the"
     % (1350 + LOOK_FROM, 1350 + LOOK_FROM + LOOK_LINES - 1))
note("sign): inside the range of the point of interest at the ride's sensor")
note("the follow camera turns towards it, so the stick walks the hero straight")
note("at the sensor; + is let go before the ride starts. The stick is let go")
note("for the window's first 2 lines: the walk's direction, held since the")
note("camera swung round at the sign, follows the camera again")
PTR_FROM, PTR_LINES = 730 + SCENE_HOLD, 12
note("lines %d-%d: the pointer held over the HUD panel's system button (left of"
     % (1350 + PTR_FROM, 1350 + PTR_FROM + PTR_LINES - 1))
note("the screen's middle) during the stop at the sign: only the overlay reads")
note("the pointer, and the system condition the panel holds up meanwhile keeps")
note("the hero's input unread for those frames (the rest of the walk comes that")
note("much later)")
hold("stick=0,1", SKIP_AT)
hold("stick=0,1 B", 1)
hold("stick=0,1", STAND_AT - SKIP_AT - 1)
idle(STAND_LINES)
hold("stick=0,1", PTR_FROM - STAND_AT - STAND_LINES)
hold("stick=0,1 ptr=-0.75,0", PTR_LINES)
hold("stick=0,1", LOOK_FROM - PTR_FROM - PTR_LINES)
hold("PLUS", 2)
hold("stick=0,1 PLUS", LOOK_LINES - 2)
hold("stick=0,1", 2400 + SCENE_HOLD - LOOK_FROM - LOOK_LINES)


def main():
    write(["The proving ground from power-on through the world select, the walk",
           "past every station and the ride, written by proving.py (input lines",
           "count from the controller layer's start, some 50 frames after",
           "power-on):"])


if __name__ == "__main__":
    main()
