#!/usr/bin/env python3
"""Writes proving.inp, the proving ground's input from power-on: the world
select's second world, the walk up the path past every station and the
ride, which ends the mission: `python3 tools/inputs/proving.py > tools/inputs/proving.inp`.

Each step is (frames, fields): the fields held on every one of those frames
(buttons are held for the step's first frame only when the step says
"press"). Input lines count from the controller layer's start, some 50
frames after power-on."""

steps = []  # (fields, count, comment)


def note(text):
    steps.append((None, 0, text))


def hold(fields, frames):
    steps.append((fields, frames, None))


def idle(frames):
    steps.append(("", frames, None))


def press(button, then_idle=0):
    hold(button, 1)
    if then_idle:
        idle(then_idle)


def until(line):
    """Idle frames up to the given input line."""
    done = sum(count for fields, count, comment in steps if comment is None)
    assert done <= line, "the steps before run past line %d (%d)" % (line, done)
    idle(line - done)


# North is +z. The camera looks north, so the stick's up walks the hero
# north up the path (x = 24).
note("lines 0-1180: every 20 frames DOWN, then 1 five frames later: 1 skips")
note("the warnings, logos and movies and, on the title screen, opens the")
note("world select; the next DOWN moves its highlight to the second world")
note("(the proving ground) and the next 1 starts it")
hold("connect ext=nunchuk", 1)
for _ in range(59):
    press("DOWN", 4)
    press("1", 14)
until(1350)
note("from line 1350, as the mission starts running: the stick held up walks")
note("the hero north past every station into the ride's sensor; the ride")
note("carries it to the end of the track, which ends the mission (won: the")
note("credits follow, and the title screen after them)")
hold("stick=0,1", 2150)


def main():
    print("# The proving ground from power-on through the world select, the walk")
    print("# past every station and the ride, written by proving.py")
    print("# (input lines count from the controller layer's start, some 50 frames")
    print("# after power-on):")
    out = []
    for fields, count, comment in steps:
        if comment is not None:
            out.append("# " + comment)
            continue
        text = fields if fields else ""
        if count == 1:
            out.append(text if text else ".")
        else:
            out.append((text + " *%d" % count).strip())
    print("\n".join(out))


if __name__ == "__main__":
    main()
