#!/usr/bin/env python3
"""Writes slowdrive.inp, the sample mission on a slow disc drive:
`python3 tools/inputs/slowdrive.py`, from this folder or any other.

It plays playthrough.inp's steps from power-on to the mission's end, with
the disc drive slowed while the mission runs: 1.5 seconds a read from the
first pause on (the fight and the walk north to the checkpoint); at its
own pace for the restart from the checkpoint (which loads the mission
again); 3 seconds a read once the mission runs again (the path north past
the push crate and the ledge block, up the ladder onto the tower and into
the end sensor); at its own pace again for the credits. The cells the hero
crosses stream their units through the slow drive; none may be lost: the
tower's collision carries the hero to the end sensor.

Input lines count from the controller layer's start, some 50 frames after
power-on."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import playthrough  # noqa: E402  (builds the playthrough's steps)
import inputsteps as p  # noqa: E402
import importlib  # noqa: E402

saved = importlib.import_module("continue")  # its writer of .inp files

# The playthrough's lines: the first pause in the running mission, the
# pause for the restart from the checkpoint, the path north after it, and
# the credits.
SLOW = 1420
RESTART = 1830
SLOWER = 2066
CREDITS = 3700


def add_field(line, field):
    """Adds field to the step that starts on input line `line`."""
    done = 0
    for i, (fields, count, comment) in enumerate(p.steps):
        if comment is not None:
            continue
        if done == line:
            p.steps[i] = ((fields + " " + field).strip(), count, None)
            return
        done += count
    raise ValueError("no step starts on line %d" % line)


def main():
    add_field(SLOW, "readdelay=1500")
    add_field(RESTART, "readdelay=0")
    add_field(SLOWER, "readdelay=3000")
    add_field(CREDITS, "readdelay=0")
    saved.write("slowdrive.inp", ["The sample mission on a slow disc drive, written by slowdrive.py (input",
                                  "lines count from the controller layer's start, some 50 frames after",
                                  "power-on): playthrough.inp with the drive slowed to 1.5 seconds a read",
                                  "on lines %d-%d and 3 seconds on lines %d-%d" % (SLOW, RESTART - 1, SLOWER, CREDITS - 1)])


if __name__ == "__main__":
    main()
