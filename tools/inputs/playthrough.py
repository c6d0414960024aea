#!/usr/bin/env python3
"""Writes playthrough.inp, the sample mission's input from power-on to the
credits and back to the title: `python3 tools/inputs/playthrough.py > tools/inputs/playthrough.inp`.

Each step is (frames, fields): the fields held on every one of those frames
(buttons are held for the step's first frame only when the step says
"press"). Input lines count from the controller layer's start, some 50 frames
after power-on."""

FORWARD = "stick=0,1"
steps = []  # (line text, count, comment)


def note(text):
    steps.append((None, 0, text))


def hold(fields, frames):
    steps.append((fields, frames, None))


def idle(frames):
    steps.append(("", frames, None))


def press(button, then_idle=0, with_fields=""):
    hold((with_fields + " " + button).strip(), 1)
    if then_idle:
        hold(with_fields, then_idle) if with_fields else idle(then_idle)


def until(line):
    """Idle frames up to the given input line."""
    done = sum(count for fields, count, comment in steps if comment is None)
    assert done <= line, "the steps before run past line %d (%d)" % (line, done)
    idle(line - done)


def attack_while(fields, frames, every):
    """fields held for frames, with B (attack) pressed every `every` frames."""
    done = 0
    while done < frames:
        run = min(every, frames - done)
        press("B", run - 1, fields) if run > 1 else press("B", 0, fields)
        done += run


note("lines 0-1180: 1 every 20 frames skips the warnings, logos and movies")
note("and, on the title screen, opens the title menu (a new game)")
hold("connect ext=nunchuk", 1)
for _ in range(59):
    press("1", 19)
idle(219)
note("line 1400: 1 pauses the running mission, B on line 1430 resumes it")
press("1", 29)
press("B", 19)
note("lines 1450-1629: the hero walks north from the start into the")
note("checkpoint sensor (checkpoint 1, saved to the NAND folder), then swings")
note("at the grunts that come at it")
hold(FORWARD, 130)
attack_while("", 50, 10)
note("line 1630: 1 pauses again; down and A pick \"Restart from checkpoint\",")
note("and the mission starts again at the checkpoint's marker")
press("1", 29)
press("DOWN", 19)
press("A", 299)
note("from line 1980, the path north from the checkpoint:")
note("- to the push crate, C takes it, the stick pushes it onto the plate and")
note("  C lets go")
hold(FORWARD, 50)
press("C", 9)
hold(FORWARD, 80)
press("C", 29)
note("- round the crate, to the block's face: Z pulls up over its ledge")
hold("stick=0.7,0.7", 30)
hold(FORWARD, 80)
press("Z", 119)
note("- over the block and off it, into the ladder, up it, and Z at its top")
note("  jumps onto the tower")
hold(FORWARD, 330)
press("Z", 59, FORWARD)
note("- across the tower, off its far edge and into the end sensor: the")
note("  mission is won, and the credits follow")
hold(FORWARD, 300)
until(3490)
note("line 3490: B leaves the credits, and the title screen returns")
press("B", 19)
press("B", 19)
press("B")


def main():
    print("# The sample mission from power-on to the credits and back to the title,")
    print("# written by playthrough.py (input lines count from the controller")
    print("# layer's start, some 50 frames after power-on):")
    line = 0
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
        line += count
    print("\n".join(out))


if __name__ == "__main__":
    main()
