#!/usr/bin/env python3
"""Writes the scene picks' inputs (the ctest "scenepicks"): the pause menu's
rows picked while a cut-scene plays, in each world that has one, with the
same rows picked outside the scene to compare, and "Back to the start" while
the hero pushes a crate: `python3 tools/inputs/scenepicks.py`, from this
folder or any other.

scenepicks_sample.inp: the sample mission; standing at its start "Back to
the start", then "Restart from checkpoint" (the views to compare); the walk
north-east into the east gate's trigger, whose intro scene hides the hero
and starts its subtitle; in the scene "Restart from checkpoint"; the walk
north into the checkpoint's sensor (the saved game "Continue" needs), there
"Quit to title" and "Continue" (the view to compare); the walk from the
checkpoint into the scene again, "Quit to title" and "Continue"; the walk
and the scene again, "Back to the start"; from the start the walk north to
the crate beside the ladder, C takes hold, the stick pushes, and "Back to
the start".

scenepicks_proving.inp: the proving ground; standing at its start "Back to
the start", then "Restart from checkpoint"; the walk north into the entry
cut-scene, in it "Restart from checkpoint"; the walk and the scene again,
"Quit to title" and "Continue"; the walk and the scene again, "Back to the
start"; the walk north into the scene's second showing.

scenepicks_moves.inp: the moves yard to its push crate (the mission beams
the hero there at 25.5 s): C takes hold, the stick pushes, and "Back to the
start".

Input lines count from the controller layer's start, some 50 frames after
power-on. The steps are those of inputsteps.py."""

import contextlib
import io
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import inputsteps as p  # noqa: E402
import pauserows  # noqa: E402  (the pause menu's rows and the proving ground's boot)
p.steps[:] = []  # arena.py builds its steps from the first line
with contextlib.redirect_stdout(io.StringIO()):
    import arena  # noqa: E402  (its walks on a heading; builds its own steps on import)
from pauserows import pause_row  # noqa: E402

# The sample mission runs from line SAMPLE_RUNS; the proving ground from
# pauserows.PROVING_RUNS; the moves yard's clock starts on MOVES_START
# (moves.py), its boot's question on MOVES_QUESTION.
SAMPLE_RUNS = 1350
MOVES_START = 1196
MOVES_QUESTION = 288
# Lines the hero rests after a pick, a restart's (its load and two-second
# fade-in), and from a "Quit to title" to the title's menu and from
# "Continue" to the mission running again.
REST = 150
RESTART_REST = 260
TITLE_WAIT = 520
CONTINUE_WAIT = 300
# Lines into a scene at which 1 pauses.
IN_SCENE = 30
# The proving ground's entry scene comes some ten lines into a walk north
# from the start.
PROVING_TO_SCENE = 20
# The sample's crate beside the ladder (8, 19) is pushed from its south
# face: the walk north from the start, then C, then the push.
CRATE_WALK = 215
CRATE_PUSH = 30
# The sample's checkpoint sensor lies north of the start: the walk into it
# takes checkpoint 1 (and saves the game, so that the title offers
# "Continue"); from its marker the walk into the east gate's trigger.
CHECKPOINT_WALK = 170
CHECKPOINT_TO_GATE = 420

def quit_and_continue():
    """"Quit to title"; on the title 1 opens the menu and A picks "Continue"
    (the saved game)."""
    pause_row(3, TITLE_WAIT)
    p.press("1", 29)
    p.press("A", CONTINUE_WAIT)


def lines():
    return sum(count for fields, count, comment in p.steps if comment is None)


def write(name, header):
    p.write_file(os.path.join(HERE, name), header)


def outside(runs_at):
    """Standing at the start: "Back to the start", then "Restart from
    checkpoint"."""
    p.until(runs_at + 10)
    p.note("line %d, standing at the start: \"Back to the start\"; then \"Restart from" % lines())
    p.note("checkpoint\" (the views the picks in the scene are compared with)")
    pause_row(4, REST)
    pause_row(2, RESTART_REST)


def to_gate(from_checkpoint=False):
    p.note("the walk north-east into the east gate's trigger: the intro scene")
    if from_checkpoint:
        camera = arena.head(72, CHECKPOINT_TO_GATE // 2, 0)
        arena.head(72, CHECKPOINT_TO_GATE - CHECKPOINT_TO_GATE // 2, camera)
    else:
        camera = arena.head(48, 330, 0)
        arena.head(63, 300, camera)


def in_scene(what):
    p.note("%d lines into the scene: %s" % (IN_SCENE, what))
    p.idle(IN_SCENE)


def push_and_back(walk, after_c):
    """The stick walks the hero walk lines to a crate, C takes hold, the stick
    pushes; "Back to the start"."""
    if walk:
        p.hold("stick=0,1", walk)
    p.press("C", after_c)
    p.hold("stick=0,1", CRATE_PUSH)
    pause_row(4, REST)


def sample():
    p.steps[:] = []
    p.note("lines 0-1180: 1 every 20 frames skips the warnings, logos and movies")
    p.note("and, on the title screen, opens the title menu's world select; the next")
    p.note("1 starts its first world, the sample mission, as a new game")
    p.skip_boot(59)
    outside(SAMPLE_RUNS)
    to_gate()
    in_scene("\"Restart from checkpoint\"")
    pause_row(2, RESTART_REST)
    p.note("the walk north into the checkpoint's sensor (checkpoint 1, saved); there")
    p.note("\"Quit to title\" and \"Continue\" (the view to compare)")
    p.hold("stick=0,1", CHECKPOINT_WALK)
    p.idle(60)
    quit_and_continue()
    to_gate(True)
    in_scene("\"Quit to title\" and \"Continue\"")
    quit_and_continue()
    to_gate(True)
    in_scene("\"Back to the start\"")
    pause_row(4, REST)
    p.note("the walk north to the crate beside the ladder; C takes hold and the")
    p.note("stick pushes; \"Back to the start\"")
    push_and_back(CRATE_WALK, 20)
    write("scenepicks_sample.inp", ["The sample mission's picks in its intro scene, written by scenepicks.py",
                                    "(input lines count from the controller layer's start, some 50 frames",
                                    "after power-on):"])


def proving():
    pauserows.proving_start()
    outside(pauserows.PROVING_RUNS)
    for row, what in ((2, "\"Restart from checkpoint\""), (3, "\"Quit to title\" and \"Continue\""),
                      (4, "\"Back to the start\"")):
        p.note("the walk north into the entry cut-scene")
        p.hold("stick=0,1", PROVING_TO_SCENE)
        in_scene(what)
        if row == 3:
            quit_and_continue()
        else:
            pause_row(row, RESTART_REST if row == 2 else REST)
    p.note("the walk north into the scene's second showing")
    p.hold("stick=0,1", 60)
    p.idle(60)
    write("scenepicks_proving.inp", ["The proving ground's picks in its entry cut-scene, written by",
                                     "scenepicks.py (input lines count from the controller layer's start,",
                                     "some 50 frames after power-on):"])


def moves():
    p.steps[:] = []
    pauserows.boot_to_moves(MOVES_QUESTION)
    p.until(MOVES_START + 26 * 60)
    p.note("line %d, the hero beamed to the push crate (25.5 s): C takes hold, the" % lines())
    p.note("stick pushes; \"Back to the start\"")
    push_and_back(0, 17)
    write("scenepicks_moves.inp", ["The moves yard's push crate and \"Back to the start\", written by",
                                   "scenepicks.py (input lines count from the controller layer's start,",
                                   "some 50 frames after power-on):"])


def main():
    sample()
    proving()
    moves()


if __name__ == "__main__":
    main()
