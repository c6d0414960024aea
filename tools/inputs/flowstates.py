#!/usr/bin/env python3
"""Writes flowstates.inp, the game flow's system conditions and credits on a
first start: `python3 tools/inputs/flowstates.py`, from this folder or any
other.

From power-on it skips the warnings as playthrough.inp does; on the title,
the world select's last row, "Credits", shows the credits (B leaves them and
the title returns); then the sample mission starts as a new game. While it
loads the disc drive is slowed and the disc taken out (the disc-error
screen), then put back (the loading goes on); in the running mission the
remote goes away (the lost-controller screen) and comes back (the screen
says A resumes, and A does); with the disc drive slowed to a second a
read, the hero walks a few steps toward the cell corner and the camera
swings round it (MINUS and the stick): three quick cell changes whose
loads are held back give the bad-streaming screen, which goes once the
loads are in; then the pause menu's "Back to the start" takes the hero
back to its start marker (a transition).

Input lines count from the controller layer's start, some 50 frames after
power-on."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import playthrough  # noqa: E402
import inputsteps as p  # noqa: E402
import importlib  # noqa: E402

saved = importlib.import_module("continue")  # its writer of .inp files

# Line numbers of the stages, measured on the flow's log.
TITLE = 1101            # the title runs: 1 opens the world select
CREDITS_LEAVE = 1600    # the credits roll: B leaves them
TITLE_AGAIN = 1930      # the title runs again: 1, then 1 starts the new game
DISC_OUT = 1975         # the mission loads: the disc is taken out
DISC_IN = 2150          # and put back
REMOTE_OFF = 2400       # the mission runs: the remote goes away
REMOTE_ON = 2520        # and comes back
RESUME = 2580           # A resumes
WALK = 2600             # the hero walks toward the corner, the drive slowed
SWING = 2700            # the camera swings round the corner
PAUSE = 2870            # 1 pauses; the last row, "Back to the start", picked
END = 2990


def pick(downs):
    """1 opens the menu (the world select, the pause menu), DOWN moves its
    highlight that many rows and A picks the row."""
    p.press("1", 9)
    for _ in range(downs):
        p.press("DOWN", 5)
    p.press("A")


def main():
    p.steps[:] = []
    p.note("lines 0-1100: 1 every 20 frames skips the warnings, logos and movies")
    playthrough.skip_boot(55)
    p.until(TITLE)
    p.note("line %d: on the title, 1 opens the world select; DOWN five times takes the" % TITLE)
    p.note("highlight to its last row, \"Credits\", whatever the worlds, and A picks it")
    pick(5)
    p.until(CREDITS_LEAVE)
    p.note("line %d: B leaves the credits; the title returns" % CREDITS_LEAVE)
    p.press("B")
    p.until(TITLE_AGAIN)
    p.note("line %d: 1 opens the world select, 1 starts the first world, the sample" % TITLE_AGAIN)
    p.note("mission (the proving ground's name keyboard would hold the pause back),")
    p.note("with the disc drive slowed to 40 ms a read")
    p.press("1", 19)
    p.press("1 readdelay=40")
    p.until(DISC_OUT)
    p.note("line %d: the disc is taken out while the mission loads" % DISC_OUT)
    p.hold("drive=nodisc", 1)
    p.until(DISC_IN)
    p.note("line %d: the disc is back, at the drive's own pace" % DISC_IN)
    p.hold("drive=ready readdelay=0", 1)
    p.until(REMOTE_OFF)
    p.note("line %d: the remote goes away in the running mission" % REMOTE_OFF)
    p.hold("disconnect", 1)
    p.until(REMOTE_ON)
    p.note("line %d: it is connected again; A on line %d resumes" % (REMOTE_ON, RESUME))
    p.hold("connect ext=nunchuk", 1)
    p.until(RESUME)
    p.press("A")
    p.until(WALK)
    p.note("lines %d-%d: the stick held up and left walks the hero toward the corner" % (WALK, SWING - 1))
    p.note("of its start cell, with the disc drive slowed to a second a read")
    p.hold("stick=-0.7,0.7 readdelay=1000", SWING - WALK)
    p.note("lines %d-%d: MINUS and the stick held right swing the camera round the" % (SWING, SWING + 89))
    p.note("hero, across three cells in a second: their loads held back, the bad")
    p.note("streaming screen shows; the drive at its own pace again, the loads come")
    p.hold("MINUS stick=1,0", 90)
    p.hold("readdelay=0", 1)
    p.until(PAUSE)
    p.note("line %d: 1 pauses; DOWN three times takes the highlight to \"Back to the" % PAUSE)
    p.note("start\", and A picks it: the hero goes back to its start marker")
    pick(3)
    p.until(END)
    saved.write("flowstates.inp", ["The game flow's system conditions and credits on a first start, written",
                                   "by flowstates.py (input lines count from the controller layer's start,",
                                   "some 50 frames after power-on):"])

if __name__ == "__main__":
    main()
