#!/usr/bin/env python3
"""Writes pause.inp, the pause button in the proving ground from power-on:
`python3 tools/inputs/pause.py > tools/inputs/pause.inp`.

The steps are those of inputsteps.py."""

import inputsteps as p
from inputsteps import hold, idle, note, write

import proving  # noqa: E402  (builds the proving ground's steps)

# The boot and the world select as proving.inp presses them: its steps up
# to the mission's start.
del p.steps[next(i for i, (f, c, text) in enumerate(p.steps) if text and text.startswith("from line 1350")):]
PAUSED, EVERY = 40, 120
STAND = 1350
# How long each press of 1 is held, as a player holds it: the press that
# pauses and the press that resumes, for the 4 pauses while the hero stands
# and the 10 while he walks. The game pauses as 1 goes down and resumes as
# it is let go; a 1 still held then never pauses again.
STAND_HOLDS = [(1, 2), (6, 6), (2, 30), (30, 1)]
WALK_HOLDS = [(1, 1), (2, 2), (6, 6), (1, 30), (30, 1), (1, 6), (6, 2), (1, 30), (2, 1), (1, 1)]


def press_held(frames, then_idle, with_fields=""):
    hold((with_fields + " 1").strip(), frames)
    if then_idle:
        hold(with_fields, then_idle) if with_fields else idle(then_idle)


# (the steps above reach line STAND)
note("from line %d, as the mission starts running: the hero stands; every %d"
     % (STAND, EVERY))
note("lines 1 pauses the game and, %d lines later, 1 resumes it (4 times), each" % PAUSED)
note("press held for the frames of STAND_HOLDS")
for down, up in STAND_HOLDS:
    press_held(down, PAUSED - down)
    press_held(up, EVERY - PAUSED - up)
WALK, WALK_EVERY = STAND + 4 * EVERY, 100
note("from line %d: the stick held up walks the hero north up the path past" % WALK)
note("the stations, the pointer held on the screen all the way (a mouse resting")
note("on a window); every %d lines 1 pauses and, %d lines later, resumes (10" % (WALK_EVERY, PAUSED))
note("times, held for the frames of WALK_HOLDS); a press while a cut-scene holds")
note("the hero pauses the cut-scene")
for down, up in WALK_HOLDS:
    press_held(down, PAUSED - down, "stick=0,1 ptr=0.3,0.3")
    press_held(up, WALK_EVERY - PAUSED - up, "stick=0,1 ptr=0.3,0.3")
WALK_ON = 120
note("then %d lines more of the walk, to the first station (the name keyboard):" % WALK_ON)
note("the pauses stopped the walk for as long as 1 was held")
hold("stick=0,1 ptr=0.3,0.3", WALK_ON)


def main():
    write(["The pause button in the proving ground from power-on: while the hero",
           "stands at the mission's start, and walking north past the stations",
           "with the pointer on the screen, written by pause.py (input lines",
           "count from the controller layer's start, some 50 frames after",
           "power-on):"])


if __name__ == "__main__":
    main()
