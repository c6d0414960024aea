#!/usr/bin/env python3
"""Writes arena.inp, the sample mission's AI arena from power-on: a new
game, then the walk north-west into the arena's sensor, where the hero
stands while the arena's enemies act; then the arena again after "Back to
the start", after "Restart from checkpoint" and after "Quit to title" and a
new game (the pause menu's); last, back to the start once more, the walk
east and north to the window beside the barrel, which a punch shatters,
and back south-west into the east gate's trigger, which starts the intro
scene and its subtitle:
`python3 tools/inputs/arena.py > tools/inputs/arena.inp`.

The steps are those of inputsteps.py."""

import math

from inputsteps import hold, idle, note, press, skip_boot, until, write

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

# The arena again after each way the mission puts its world back: the pause
# menu's "Back to the start" (a transition, whose flush takes every agent),
# its "Restart from checkpoint" and its "Quit to title" with a new game.
BACK = 2350      # the first pause: "Back to the start"
RESTART = 2800   # the second: "Restart from checkpoint"
RUNS_AGAIN = RESTART + 250  # the mission runs again from its checkpoint
QUIT = 3600      # the third: "Quit to title"
TITLE = 4090     # 1 every 20 frames opens the world select and starts its first world
NEW_GAME = 4370  # the new game's mission runs
WINDOW = 4700    # the fourth: "Back to the start", then to the window and the gate


def pause_pick(row):
    """1 pauses; DOWN to the row (1 the top, row 2 and down) and A picks it as
    it is let go, on the line after it."""
    press("1", 9)
    for k in range(row - 1):
        press("DOWN", 4 if k < row - 2 else 3)
    press("A", 5)


# The camera is dragged behind a walking hero as on a chain: it swings this
# many degrees a frame while the hero walks square across its view, less as
# the hero walks nearer its line of sight, not at all along it.
CAMERA_SWING = 0.367


def head(heading, frames, camera):
    """Walks the hero on a heading (degrees from north toward east) for the
    frames, the stick turned against the camera's swing (10 frames a step);
    the camera looks along `camera` first. Returns where it looks after."""
    for done in range(0, frames, 10):
        n = min(10, frames - done)
        off = (heading - camera + 180) % 360 - 180  # the short way round
        hold("stick=%.3f,%.3f" % (-math.sin(math.radians(off)), math.cos(math.radians(off))), n)
        camera += CAMERA_SWING * math.sin(math.radians(off)) * n
    return camera


def into_arena():
    note("north-west into the arena's sensor again; the enemies are spawned")
    note("again and act")
    hold("stick=0.7,0.7", 55)


until(BACK)
note("line %d: 1 pauses, DOWN three times and A pick \"Back to the start\": the" % BACK)
note("hero is moved to its start marker, every agent flushed")
pause_pick(4)
idle(60)
into_arena()
until(RESTART)
note("line %d: 1 pauses, DOWN and A pick \"Restart from checkpoint\"" % RESTART)
pause_pick(2)
until(RUNS_AGAIN)
into_arena()
until(QUIT)
note("line %d: 1 pauses, DOWN twice and A pick \"Quit to title\"" % QUIT)
pause_pick(3)
until(TITLE)
note("line %d: on the title, 1 opens the world select and the next 1 starts" % TITLE)
note("its first world, the sample mission, as a new game")
for _ in range(8):
    press("1", 19)
until(NEW_GAME)
into_arena()
until(WINDOW)
note("line %d: 1 pauses, DOWN three times and A pick \"Back to the start\"; from" % WINDOW)
note("the start the hero walks east past the sign, then north along x = 33 to")
note("the window's end and punches it (B), then south-west into the east gate's")
note("trigger: the intro scene and its subtitle start")
pause_pick(4)
idle(60)
camera = head(77, 560, 0)
camera = head(5, 250, camera)
press("B", 50)
# The sample mission's grunts catch up with the hero at the window: their
# blows hold the walk back on its way to the trigger.
head(220, 360, camera)
idle(1)


def main():
    write(["The sample mission's AI arena from power-on, written by arena.py",
           "(input lines count from the controller layer's start, some 50",
           "frames after power-on):"])


if __name__ == "__main__":
    main()
