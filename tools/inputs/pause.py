#!/usr/bin/env python3
"""Writes pause.inp, the pause button in the proving ground from power-on:
`python3 tools/inputs/pause.py > tools/inputs/pause.inp`.

The steps are those of inputsteps.py."""

import inputsteps as p
from inputsteps import note, press, write

import proving  # noqa: E402  (builds the proving ground's steps)

# The boot and the world select as proving.inp presses them: its steps up
# to the mission's start.
del p.steps[next(i for i, (f, c, text) in enumerate(p.steps) if text and text.startswith("from line 1350")):]
PAUSED, EVERY = 40, 120
STAND = 1350
# (the steps above reach line STAND)
note("from line %d, as the mission starts running: the hero stands; every %d"
     % (STAND, EVERY))
note("lines 1 pauses the game and, %d lines later, 1 resumes it (4 times)" % PAUSED)
for k in range(4):
    press("1", PAUSED - 1)
    press("1", EVERY - PAUSED - 1)
WALK, WALK_EVERY = STAND + 4 * EVERY, 100
note("from line %d: the stick held up walks the hero north up the path past" % WALK)
note("the stations, the pointer held on the screen all the way (a mouse resting")
note("on a window); every %d lines 1 pauses and, %d lines later, resumes (10" % (WALK_EVERY, PAUSED))
note("times); a press while a cut-scene holds the hero pauses the cut-scene")
for k in range(10):
    press("1", PAUSED - 1, "stick=0,1 ptr=0.3,0.3")
    press("1", WALK_EVERY - PAUSED - 1, "stick=0,1 ptr=0.3,0.3")


def main():
    write(["The pause button in the proving ground from power-on: while the hero",
           "stands at the mission's start, and walking north past the stations",
           "with the pointer on the screen, written by pause.py (input lines",
           "count from the controller layer's start, some 50 frames after",
           "power-on):"])


if __name__ == "__main__":
    main()
