#!/usr/bin/env python3
"""Writes bounds_m01.inp and bounds_m02.inp: a new game of the first or the
second world (the sample mission, the proving ground), then the stick held
south, west, east and north for 30 s each from the mission's start, over
the city's edges: `python3 tools/inputs/bounds.py 1 > tools/inputs/bounds_m01.inp`
(2 for the proving ground).

The steps are those of inputsteps.py."""

import sys

from inputsteps import hold, note, press, until, write

world = int(sys.argv[1]) if len(sys.argv) > 1 else 1
BOOT_QUESTION = 288
note("lines 0-1180: every 20 frames %s1: 1 skips the warnings, logos and movies"
     % ("DOWN, then " if world == 2 else ""))
note("and, on the title screen, opens the world select; %sthe next 1 starts it"
     % ("the next DOWN moves its highlight to the second world, " if world == 2 else ""))
note("line %d: A answers \"Yes\" to the first boot's question (create the save data)" % BOOT_QUESTION)
hold("connect ext=nunchuk", 1)
for k in range(59):
    if world == 2:
        press("DOWN", 4)
    else:
        hold("", 5)
    if 6 + 20 * k < BOOT_QUESTION < 1 + 20 * (k + 1):
        press("1", BOOT_QUESTION - 7 - 20 * k)
        press("A", 20 * (k + 1) - BOOT_QUESTION)
    else:
        press("1", 14)
START = 1350
until(START)
# North is +z and the camera looks north at the start: the stick's down
# walks the hero south. North comes last: it may end the mission.
for name, stick in (("south", "0,-1"), ("west", "-1,0"), ("east", "1,0"), ("north", "0,1")):
    note("30 s with the stick held %s" % name)
    hold("stick=" + stick, 1800)
write([])
