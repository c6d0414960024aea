#!/usr/bin/env python3
"""Writes worlds.inp, the front end on a disc of six worlds (the menus test
makes it from the sample disc, adding three worlds, the fourth with a
mission of its own whose world names another start marker):
`python3 tools/inputs/worlds.py > tools/inputs/worlds.inp`.

1 every 90 frames skips the warnings and, on the title screen, opens the
world select; DOWN six times takes its highlight to the last row
("Credits"), UP three times back to the fourth world, which A starts. In
the running mission the pause menu's "Back to the start" beams the hero to
that world's start marker. The steps are those of inputsteps.py."""

from inputsteps import hold, idle, note, press, until, write

SELECT = 1259    # 1 opens the world select (as in title_new_game.inp)
PAUSE = 1800     # the fourth world's mission runs

note("lines 0-%d: 1 every 90 frames skips the warnings and answers the boot's" % SELECT)
note("question; on the title screen the last opens the world select")
hold("connect ext=nunchuk", 1)
for line in range(89, SELECT + 1, 90):
    until(line)
    press("1")
until(SELECT + 20)
note("lines %d-%d: DOWN every 20 frames to the last row, \"Credits\"" % (SELECT + 20, SELECT + 120))
for _ in range(6):
    press("DOWN", 19)
note("UP three times to the fourth world, and A starts it")
for _ in range(3):
    press("UP", 19)
press("A", 19)
until(PAUSE)
note("line %d: 1 pauses, DOWN three times and A pick \"Back to the start\"" % PAUSE)
press("1", 9)
for _ in range(3):
    press("DOWN", 4)
press("A", 99)


def main():
    write(["The world select of a six-world disc and the fourth world's \"Back to",
           "the start\", written by worlds.py (input lines count from the",
           "controller layer's start, some 50 frames after power-on):"])


if __name__ == "__main__":
    main()
