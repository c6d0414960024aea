#!/usr/bin/env python3
"""Writes continue.inp and continue_again.inp, the saved game from the title:
`python3 tools/inputs/continue.py`, from this folder or any other.

continue.inp plays the sample mission as playthrough.inp does up to the
checkpoint (which saves the game), then quits to the title through the pause
menu, opens the title menu and picks "Continue": the saved game resumes at
its checkpoint. Paused there, it quits to the title again. continue_again.inp
is a second start on the same saves: on the title it opens the menu, picks
"New game", answers "No" to the question and closes the menu with B.

Input lines count from the controller layer's start, some 50 frames after
power-on."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import playthrough  # noqa: E402,F401  (builds the playthrough's steps)
import inputsteps as p  # noqa: E402

# Line numbers of the stages after the checkpoint, measured on the flow's log.
QUIT_AT = 1830          # the first pause, after the checkpoint
TITLE_AGAIN = 2420      # the title runs again after the quit
RESUMED = 3270          # the saved game runs again at its checkpoint
SECOND_TITLE = 3820     # the title after the second quit
AGAIN_TITLE = 1200      # continue_again: the title runs


def quit_to_title():
    p.press("1", 29)
    p.press("DOWN", 19)
    p.press("DOWN", 19)
    p.press("A", 19)


def write(name, header):
    out = ["# " + line for line in header]
    for fields, count, comment in p.steps:
        if comment is not None:
            out.append("# " + comment)
        elif count == 0:
            continue
        elif count == 1:
            out.append(fields if fields else ".")
        else:
            out.append(((fields or "") + " *%d" % count).strip())
    with open(os.path.join(HERE, name), "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    cut = next(i for i, (_, _, c) in enumerate(p.steps) if c and c.startswith("line 1830"))
    del p.steps[cut:]
    p.until(QUIT_AT)
    p.note("line %d: 1 pauses after the checkpoint; down, down and A quit to the title" % QUIT_AT)
    quit_to_title()
    p.until(TITLE_AGAIN)
    p.note("line %d: on the title, 1 opens the menu and A picks \"Continue\"" % TITLE_AGAIN)
    p.press("1", 29)
    p.press("A", 29)
    p.until(RESUMED)
    p.note("line %d: the saved game runs at its checkpoint; 1 pauses it and the" % RESUMED)
    p.note("pause menu quits to the title again")
    quit_to_title()
    p.until(SECOND_TITLE)
    p.idle(60)
    write("continue.inp", ["The saved game from the title, written by continue.py (input lines count",
                           "from the controller layer's start, some 50 frames after power-on):"])

    p.steps[:] = []
    p.note("1 every 20 frames skips the warnings, logos and movies")
    p.hold("connect ext=nunchuk", 1)
    for _ in range(50):
        p.press("1", 19)
    p.until(AGAIN_TITLE)
    p.note("line %d: on the title, 1 opens the menu; down and A pick \"New game\";" % AGAIN_TITLE)
    p.note("A answers the question's highlighted \"No\"; B closes the menu")
    p.press("1", 29)
    p.press("DOWN", 19)
    p.press("A", 59)
    p.press("A", 59)
    p.press("B", 119)
    write("continue_again.inp", ["A second start on the saves of continue.inp, written by continue.py:",
                                 "\"New game\" over the saved game, answered \"No\"."])


if __name__ == "__main__":
    main()
