#!/usr/bin/env python3
"""Writes continue.inp and continue_again.inp, the saved game from the title:
`python3 tools/inputs/continue.py`, from this folder or any other.

continue.inp plays the sample mission as playthrough.inp does up to the
checkpoint (which saves the game), then quits to the title through the pause
menu, opens the title menu and picks "Continue": the saved game resumes at
its checkpoint. Paused there, it quits to the title again. continue_again.inp
is a second start on the same saves, whose banner the test deletes: A
answers "Yes" to the boot's question (create the save data, which makes the
banner again and keeps the games); on the title it opens the menu, picks
"New game", answers "No" to the question and closes the menu with B.
boot_no.inp is a first boot that answers the question "No" with B, then
skips the warnings and logos. readonly.inp is a start on the saves of the
first two, in a save folder that the game may not write: on the title it
picks "New game", answers "Yes", and plays the playthrough's way to the
checkpoint, whose save fails. continue_proving.inp is a start on the saves of the
first: on the title it picks "New game", answers "Yes" and starts the world
select's second world, the proving ground, whose start is its checkpoint and
saves the game; it quits to the title and picks "Continue": the proving
ground resumes.

Input lines count from the controller layer's start, some 50 frames after
power-on."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import playthrough  # noqa: E402  (builds the playthrough's steps)
import inputsteps as p  # noqa: E402

# Line numbers of the stages after the checkpoint, measured on the flow's log.
QUIT_AT = 1830          # the first pause, after the checkpoint
TITLE_AGAIN = 2420      # the title runs again after the quit
RESUMED = 3270          # the saved game runs again at its checkpoint
SECOND_TITLE = 3820     # the title after the second quit
AGAIN_TITLE = 1200      # continue_again: the title runs
BOOT_NO = 341           # boot_no: B answers the boot's question
# continue_proving.inp: the proving ground runs (its start has saved the game), the
# pause during its cut-scene (the HUD's name keyboard allows none before),
# the title after the quit, and the proving ground running again.
WORLDS_WALK = 1620
WORLDS_QUIT = 1720
WORLDS_TITLE = 2320
WORLDS_RESUMED = 2660
# The playthrough's line whose 1 starts the new game, and the stretch from
# the first pause to the checkpoint (the fight and the walk), which
# readonly.inp plays at the same distance from its own start of the game.
NEW_GAME = 1121
MISSION = (1420, 1830)


def quit_to_title():
    p.press("1", 29)
    p.press("DOWN", 19)
    p.press("DOWN", 19)
    p.press("A", 19)


def continue_from_title(line):
    """On the title at line: 1 opens the menu and A picks "Continue"."""
    p.until(line)
    p.note("line %d: on the title, 1 opens the menu and A picks \"Continue\"" % line)
    p.press("1", 29)
    p.press("A", 29)


def write(name, header):
    p.write_file(os.path.join(HERE, name), header)


def new_game_question(answer):
    """Starts new steps: a second start on saves, to the title, whose menu
    asks about "New game"; answer notes what follows."""
    p.steps[:] = []
    p.note("1 every 20 frames skips the warnings, logos and movies")
    playthrough.skip_boot(50)
    p.until(AGAIN_TITLE)
    p.note("line %d: on the title, 1 opens the menu; down and A pick \"New game\";" % AGAIN_TITLE)
    p.note(answer)
    p.press("1", 29)
    p.press("DOWN", 19)
    p.press("A", 59)


def stretch(first, end):
    """The playthrough's steps from the note of line first to the note of
    line end."""
    at = lambda line: next(i for i, (_, _, c) in enumerate(p.steps) if c and c.startswith("line %d" % line))
    return list(p.steps[at(first):at(end)])


def main():
    to_checkpoint = stretch(*MISSION)
    cut = next(i for i, (_, _, c) in enumerate(p.steps) if c and c.startswith("line 1830"))
    del p.steps[cut:]
    p.until(QUIT_AT)
    p.note("line %d: 1 pauses after the checkpoint; down, down and A quit to the title" % QUIT_AT)
    quit_to_title()
    continue_from_title(TITLE_AGAIN)
    p.until(RESUMED)
    p.note("line %d: the saved game runs at its checkpoint; 1 pauses it and the" % RESUMED)
    p.note("pause menu quits to the title again")
    quit_to_title()
    p.until(SECOND_TITLE)
    p.idle(60)
    write("continue.inp", ["The saved game from the title, written by continue.py (input lines count",
                           "from the controller layer's start, some 50 frames after power-on):"])

    new_game_question("A answers the question's highlighted \"No\"; B closes the menu")
    p.press("A", 59)
    p.press("B", 119)
    write("continue_again.inp", ["A second start on the saves of continue.inp, written by continue.py:",
                                 "\"New game\" over the saved game, answered \"No\"."])

    p.steps[:] = []
    p.note("1 every 20 frames skips the warnings, up to the boot's question")
    p.hold("connect ext=nunchuk", 1)
    for _ in range((p.BOOT_QUESTION - 1) // 20):
        p.press("1", 19)
    p.until(BOOT_NO)
    p.note("line %d: B answers \"No\" to the question (create the save data); 1 every" % BOOT_NO)
    p.note("20 frames skips the warnings and logos after it")
    p.press("B", 19)
    for _ in range(30):
        p.press("1", 19)
    write("boot_no.inp", ["A first boot that does not create the save data, written by continue.py."])

    new_game_question("down and A answer \"Yes\"; 1 starts the first world")
    p.press("DOWN", 19)
    p.press("A", 29)
    start = sum(count for fields, count, comment in p.steps if comment is None)
    p.press("1")
    p.note("line %d: the playthrough's lines %d-%d (the fight and the walk to the" % (start + MISSION[0] - NEW_GAME, *MISSION))
    p.note("checkpoint, whose save fails), as far from the start of the game")
    p.until(start + MISSION[0] - NEW_GAME)
    p.steps.extend(to_checkpoint)
    p.idle(600)
    write("readonly.inp", ["A new game over the saves of continue.inp in a save folder the game",
                           "may not write, to the checkpoint, written by continue.py."])

    new_game_question("down and A answer \"Yes\"; down and 1 start the second world (the proving ground)")
    p.press("DOWN", 19)
    p.press("A", 29)
    p.press("DOWN", 19)
    p.press("1")
    p.until(WORLDS_WALK)
    p.note("line %d: the stick walks the hero into the cut-scene's sensor" % WORLDS_WALK)
    p.hold("stick=0,1", 15)
    p.until(WORLDS_QUIT)
    p.note("line %d: 1 pauses the proving ground (saved at its start) during the" % WORLDS_QUIT)
    p.note("cut-scene; down, down and A quit to the title")
    quit_to_title()
    continue_from_title(WORLDS_TITLE)
    p.until(WORLDS_RESUMED)
    p.note("line %d: the proving ground runs again at its checkpoint" % WORLDS_RESUMED)
    p.idle(60)
    write("continue_proving.inp", ["A new game of the proving ground over the saves of continue.inp, to its",
                         "checkpoint, then \"Continue\" from the title, written by continue.py."])


if __name__ == "__main__":
    main()
