#!/usr/bin/env python3
"""Writes arena.inp, the sample mission's AI arena from power-on: a new
game, then the walk north-west into the arena's sensor, where the hero
stands while the arena's enemies act:
`python3 tools/inputs/arena.py > tools/inputs/arena.inp`.

The steps are those of inputsteps.py."""

from inputsteps import hold, idle, note, skip_boot, until, write

note("lines 0-1180: 1 every 20 frames skips the warnings, logos and movies")
note("and, on the title screen, opens the title menu's world select; the next")
note("1 starts its first world, the sample mission, as a new game")
skip_boot(59)
until(1350)
# North is +z, east +x; the camera looks north, so the stick's right is west.
note("from line 1350, as the mission starts running: north-west into the")
note("arena's sensor; then the hero stands there while the arena's enemies")
note("and the mission's grunts act")
hold("stick=0.7,0.7", 55)
idle(1)


def main():
    write(["The sample mission's AI arena from power-on, written by arena.py",
           "(input lines count from the controller layer's start, some 50",
           "frames after power-on):"])


if __name__ == "__main__":
    main()
