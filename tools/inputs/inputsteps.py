"""The steps of a recorded input script, shared by the scripts that write
them (playthrough.py, proving.py, arena.py).

Each step is (frames, fields): the fields held on every one of those frames
(buttons are held for the step's first frame only when the step says
"press"). Input lines count from the controller layer's start, some 50
frames after power-on."""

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


def lines(header):
    """The header lines as comments, then the steps; a step of no frames
    writes nothing (the game takes repeats of *1 and up)."""
    out = ["# " + line for line in header]
    for fields, count, comment in steps:
        if comment is not None:
            out.append("# " + comment)
        elif count == 0:
            continue
        elif count == 1:
            out.append(fields if fields else ".")
        else:
            out.append(((fields or "") + " *%d" % count).strip())
    return out


def write(header):
    """Prints the header lines as comments, then the steps."""
    print("\n".join(lines(header)))


def write_file(path, header):
    """Writes the header lines as comments, then the steps, into path."""
    with open(path, "w") as f:
        f.write("\n".join(lines(header)) + "\n")


# The line on which a boot without the save data asks to create it: A there
# answers "Yes" as soon as the question shows (the next 1 would answer it
# too, up to 20 frames later).
BOOT_QUESTION = 303


def skip_boot(presses):
    """From line 0: the Nunchuk connected, then 1 every 20 frames, and A on
    the boot question's line."""
    note("line %d: A answers \"Yes\" to the boot's question (create the save data)" % BOOT_QUESTION)
    hold("connect ext=nunchuk", 1)
    for k in range(presses):
        if 1 + 20 * k < BOOT_QUESTION < 1 + 20 * (k + 1):
            press("1", BOOT_QUESTION - 2 - 20 * k)
            press("A", 20 * (k + 1) - BOOT_QUESTION)
        else:
            press("1", 19)
