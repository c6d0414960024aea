#!/usr/bin/env python3
"""Writes playthrough.inp, the sample mission's input from power-on to the
credits and back to the title: `python3 tools/inputs/playthrough.py > tools/inputs/playthrough.inp`.

The steps are those of inputsteps.py."""

from inputsteps import hold, idle, note, press, skip_boot, until, write

FORWARD = "stick=0,1"


# North is +z, east +x. The stick is the screen's: x right, y up; the camera
# looks north, so the stick's right is west.
#
# The fight, played against the grunt where it stood: each block turns the
# hero to it with the stick and, when it says so, swings.
FIGHT_START = [
    (0.7, -0.71, 37, 1), (0.47, -0.88, 37, 1), (0.7, -0.71, 37, 1), (1.0, 0.05, 37, 1), (0.11, 0.99, 37, 1),
]


def fight(blocks):
    """Each block: the stick held for 6 frames, then B and idle frames to the
    block's end (or, for a block without B, the stick held throughout)."""
    for sx, sy, frames, swing in blocks:
        stick = "stick=%g,%g" % (sx, sy)
        if swing:
            hold(stick, 6)
            press("B", frames - 7)
        else:
            hold(stick, frames)


note("lines 0-1180: 1 every 20 frames skips the warnings, logos and movies")
note("and, on the title screen, opens the title menu's world select; the next")
note("1 starts its first world, the sample mission, as a new game")
skip_boot(59)
idle(239)
note("line 1420: 1 pauses the running mission, B on line 1449 resumes it as")
note("it is let go on line 1450")
press("1", 28)
press("B", 20)
note("lines 1470-1679: the grunt from the spawner comes at the hero at the")
note("start: the stick turns the hero to it before each swing, and the fifth")
note("swing kills it")
idle(25)
fight(FIGHT_START)
note("lines 1680-1829: north-east into the checkpoint sensor (checkpoint 1,")
note("saved to the NAND folder)")
hold("stick=-0.36,0.93", 150)
note("line 1830: 1 pauses again; down and A pick \"Restart from checkpoint\" as")
note("A is let go,")
note("and the mission starts again at the checkpoint's marker")
press("1", 29)
press("DOWN", 18)
press("A", 186)
note("from line 2065, the path north from the checkpoint:")
note("- to the push crate, C takes it, the stick pushes it onto the plate and")
note("  C lets go")
hold(FORWARD, 60)
press("C", 40)
hold(FORWARD, 90)
press("C", 30)
note("- east beside the crate and north to the block's face: Z grabs its")
note("  ledge, and the hero is pulled up over it")
hold("stick=-1,0", 40)
hold(FORWARD, 95)
press("Z", 119)
note("- over the block and off it, into the ladder and up it; Z at its top")
note("  jumps onto the tower (the stick a touch west of straight up keeps the")
note("  hero heading north while the camera swings in behind it)")
hold("stick=0.14,0.99", 420)
press("Z", 59, "stick=0.14,0.99")
note("- across the tower, off its far edge and into the end sensor: the")
note("  mission is won, and the credits follow")
hold("stick=0.14,0.99", 200)
until(3700)
note("line 3700: B leaves the credits, and the title screen returns")
press("B", 19)
press("B", 19)
press("B")


def main():
    write(["The sample mission from power-on to the credits and back to the title,",
           "written by playthrough.py (input lines count from the controller",
           "layer's start, some 50 frames after power-on):"])


if __name__ == "__main__":
    main()
