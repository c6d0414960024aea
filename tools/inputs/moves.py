#!/usr/bin/env python3
"""Writes moves.inp, the moves yard's input from power-on: the world
select's third world, then the buttons at each station while the mission
script beams the hero from one to the next:
`python3 tools/inputs/moves.py > tools/inputs/moves.inp`.

The steps are those of inputsteps.py. The stations' times are the mission
script's (levels/m03/m03.ds, m03_steps): line START is the mission's time
0, give or take a frame, so a press at mission time t is at START + 60 t."""

from inputsteps import hold, idle, note, press, until, write

note("lines 0-1180: every 20 frames DOWN twice, then 1: 1 skips the warnings,")
note("logos and movies and, on the title screen, opens the world select; the")
note("next two DOWNs move its highlight to the third world (the moves yard)")
note("and the next 1 starts it")
# The line on which the first boot asks to create the save data: A there
# answers "Yes" as soon as the question shows.
BOOT_QUESTION = 288
note("line %d: A answers \"Yes\" to the first boot's question (create the save data)" % BOOT_QUESTION)
hold("connect ext=nunchuk", 1)
for k in range(59):
    press("DOWN", 3)
    press("DOWN", 2)
    if 8 + 20 * k == BOOT_QUESTION:
        press("A", 12)  # in place of this block's 1
    else:
        press("1", 12)

# The mission script's clock starts with the hero (in the mission's
# fade-in): its time 0 is input line START (frame START + 50 or so); after
# the death the restart sets it to 60 s at line RESTART.
START = 1196
# "Back to the start" at mission time BACK (the pause menu's transition):
# the mission's clock stands in the pause (25 lines) and while the hero is
# moved, so the stations after it come LATE lines later.
BACK = 8.0
LATE = 41
RESTART = 3780 + LATE


def at(seconds):
    """Idle up to the line of the mission's time in seconds."""
    if seconds >= 60:
        until(RESTART + int(round((seconds - 60) * 60)))
    elif seconds > BACK:
        until(START + LATE + int(round(seconds * 60)))
    else:
        until(START + int(round(seconds * 60)))


note("the lever (mission time 2 to 3.5): B held uses it")
at(2.5)
hold("B", 24)
note("the grapple point (3.5 to 6.5): Z jumps, and C in the air shoots the")
note("web at it")
at(4.1)
press("Z", 14)
press("C")
note("the glide (6.5 to 9): Z held from just after the beam up; at 8 the")
note("pause menu's \"Back to the start\" (1, DOWN three times, A) moves the")
note("hero to its start marker; the transition's flush takes the yard's")
note("enemies, which the mission makes again")
at(6.6)
hold("Z", 80)
at(BACK)
press("1", 9)
for k in range(3):
    press("DOWN", 4 if k < 2 else 3)
press("A", 5)  # the pick, as A is let go on the next line
note("the jump wall (9 to 12): the stick runs the hero at it, Z jumps, and")
note("Z again off the wall")
at(9.4)
hold("stick=0,1", 20)
hold("stick=0,1 Z", 1)
hold("stick=0,1", 12)
for k in range(5):
    hold("stick=0,1 Z", 1)
    hold("stick=0,1", 4)
note("the block (12 to 15.5): the thrower's first stone knocks the hero")
note("back as it arrives; C held (from the end of the knockback) blocks the")
note("second; the script plays a move of the hero's own at 14")
at(13.1)
hold("C", 50)
note("the struggle (15.5 to 20.5): C grabs the beast; the remote shaken")
at(16.0)
press("C")
at(16.3)
for k in range(60):
    hold("acc=0,3,0", 2)
    hold("acc=0,-3,0", 2)
note("the target crate (20.5 to 23): B punches it three times")
for t in (21.0, 21.6, 22.2):
    at(t)
    press("B")
note("the enemy (23 to 24.5): B punches it twice; the barrel explodes at")
note("24.5 by the enemy, the window and the blast crate")
for t in (23.4, 23.9):
    at(t)
    press("B")
note("the push crate (25.5 to 28): C takes hold, the stick pushes, C lets go")
at(26.0)
press("C")
at(26.3)
hold("stick=0,1", 60)
press("C")
note("the ledge (28 to 31): the stick runs the hero at it and Z jumps; Z")
note("pulls up")
at(28.3)
hold("stick=0,1", 12)
hold("stick=0,1 Z", 1)
hold("stick=0,1", 60)
at(30.0)
press("Z")
note("the ladder (31 to 33.5): the stick walks the hero into it and up")
at(31.3)
hold("stick=0,1", 120)
note("the crank (33.5 to 36): Z takes it as soon as the hero stands by it,")
note("the stick's right turns it for over two seconds (its bar turns a half")
note("turn in two, then wraps round)")
at(33.6)
press("Z", 2)
hold("RIGHT", 130)
note("the fog zone at 36 (walked into); the checkpoint at 38 and the death at")
note("39; after the restart (from 60) the fog zone again at 61")
at(36.1)
hold("stick=0,1", 60)
at(61.1)
hold("stick=0,1", 40)
at(63)


def main():
    write(["The moves yard from power-on through the world select and every",
           "station, written by moves.py (input lines count from the",
           "controller layer's start, some 50 frames after power-on):"])


if __name__ == "__main__":
    main()
