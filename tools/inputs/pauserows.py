#!/usr/bin/env python3
"""Writes the pause rows' inputs (the ctest "pauserows"): each world played
with pause-menu rows picked at chosen places, then played on to its end:
`python3 tools/inputs/pauserows.py`, from this folder or any other.

pauserows_sample.inp: the playthrough's way to the tower's top (the fight,
the checkpoint, "Restart from checkpoint" and the climb); inside the
tower's switch sensor "Back to the start"; from the start marker the climb
again (past the crate already on its plate, over the ledge, up the ladder,
onto the tower) into the end sensor: won, the credits, the title. (Its
quits are the "continue" ctest's: after the checkpoint, and at the
checkpoint "Continue" resumed.)

pauserows_proving_quit.inp: the proving ground standing 600 lines, "Quit to
title" and "Continue"; a walk into the entry cut-scene and in it "Back to
the start"; a walk past the first stations (the gunners, the fume turret),
"Quit to title" and "Continue" again; "Restart from checkpoint" a little up
the path; from the restart proving.py's walk into the ride: won.

pauserows_proving_back.inp: proving.py's walk into the shake zone's switch
sensor, "Back to the start"; the path again into the ride, and on it "Back
to the start"; the whole path into the ride: won.

pauserows_moves.inp: the moves yard's first second, "Back to the start";
ten seconds on "Restart from checkpoint" (its timeline starts again); some
29 s into it a pause of 15 s; the timeline through the checkpoint, the
death and the restart to its last step; "Quit to title" and "Continue"
(checkpoint 1).

pauserows_proving_keys.inp: proving.py's walk up to the name keyboard's
prompt, the stick let go; a second later 1 pauses and the next 1 resumes;
standing, "Quit to title" and "Continue"; the stick walks the hero into the
entry cut-scene, and during it "Quit to title".

pauserows_window.inp: proving.py's walk up to the name keyboard's prompt,
the stick let go; 1 five times two seconds apart, each pause resumed by the
next 1 a second later; "Quit to title" (played in a window).

pauserows_proving_look.inp: proving.py's walk into the stop at the sign;
from the look's start the pointer comes and goes (on 35 lines, off 6) and
1 comes every 47 lines; in the look "Back to the start"; the stick held
walks the hero from the start marker up to the sign again, where the stop
plays again under the same pointer and presses; the walk on into the ride:
won.

pauserows_proving_sign.inp: proving.py's walk into the stop at the sign;
during the look the pointer comes onto the screen (over the HUD panel's
system button) and stays; 1 pauses and the next 1 resumes; the pointer goes,
1 pauses, the pointer comes back while the game is paused, and DOWN and A
pick "Restart from checkpoint"; the whole path into the ride: won.

pauserows_proving_picks.inp: proving.py's walk into the stop at the sign;
"Back to the start" picked 1.2 s into the look (its first-person part),
the stick let go for 200 lines and then held up the path into the look
again, where "Back to the start" is picked 2.3 s in (the fade-out that
follows would carry the look into its aim view), then 2.9 s in (in the aim
view) and 3.4 s in (the fade-out would carry it past its end), each
followed as the first; the look once more, played whole.

pauserows_proving_cameras.inp: proving.py's walk into the fixed camera's
stretch, "Back to the start"; from the start marker the stick let go for 200
lines and then held up the path into each other view, where "Back to the
start" is picked: the far framing, the rail camera's first, middle and last
frames, the ride; the whole path into the ride: won.

pauserows_levers.inp: moves.py's walk to the hero at the lever; 1 pauses
and B closes the menu; the stick rests 200 lines; "Restart from
checkpoint", and at the lever again the same with 1, then with A, then
with B held on for a second, let go and pressed again; the timeline on
into its first-person look, where "Back to the start"; the stick walks the
hero on from the start marker.

Input lines count from the controller layer's start, some 50 frames after
power-on. The steps are those of inputsteps.py."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import playthrough  # noqa: E402  (builds the playthrough's steps)
import inputsteps as p  # noqa: E402

# The sample mission: the playthrough's hero stands in the tower's switch
# sensor from line 3057 to 3144 (frames 3109 to 3196).
SAMPLE_SWITCH = 3090
# The proving ground: the boot's question, the line the mission runs from,
# and the lines a walk from the start into the ride takes.
PROVING_QUESTION = 288
PROVING_RUNS = 1350
PROVING_WALK = 1900
# The moves yard: the mission's clock starts at line MOVES_START (moves.py);
# from a restart at checkpoint 0 the timeline's last step (61.5 s, after the
# death and the restart at checkpoint 1) comes some 2,800 lines later.
MOVES_START = 1196
MOVES_RUNS = MOVES_START + 150
MOVES_TO_END = 2900
# From that restart, 1 pauses some 29 s into the timeline, between its
# steps at 28 and 31 s, and the next 1 resumes 15 s later (so the
# checkpoint, its autosave and the death would come under the menu were
# the timeline's clock to run on).
MOVES_PAUSE = 1810
MOVES_PAUSED = 900
# Lines from a "Quit to title" to the title's menu.
TITLE_WAIT = 520
# proving.py's hero stands in the shake zone's switch sensor from line 2619
# to 2706; from the start marker, with the cut-scenes seen, the stick takes
# it into the ride in some 960 lines (the ride lasts 120).
PROVING_SHAKE = 2660
PROVING_RIDE_AGAIN = 1000
# proving.py's walk puts the name keyboard's prompt up on line 1696 (the
# first station); the stick is let go two lines later. The entry cut-scene
# holds the hero for some 240 lines from about ten lines into a walk from
# the start: 1 pauses 120 lines in.
PROVING_KEYS = 1698
PROVING_IN_SCENE = 120


def pause_row(row, then_idle):
    """1 pauses; DOWN row - 1 times and A pick the pause menu's row (1
    "Resume", 2 "Restart from checkpoint", 3 "Quit to title", 4 "Back to
    the start")."""
    p.press("1", 29)
    for _ in range(row - 1):
        p.press("DOWN", 19)
    p.press("A", then_idle)


def cut_at(line):
    """Drops the steps past input line (a step running over it is cut)."""
    done, kept = 0, []
    for fields, count, comment in p.steps:
        if comment is None:
            if done >= line:
                break
            count = min(count, line - done)
            done += count
        kept.append((fields, count, comment))
    p.steps[:] = kept


def write(name, header):
    p.write_file(os.path.join(HERE, name), header)


def sample():
    cut_at(SAMPLE_SWITCH)
    p.note("line %d: inside the tower's switch sensor, 1 pauses; \"Back to the start\"" % SAMPLE_SWITCH)
    pause_row(4, 90)
    p.note("from the start marker: east beside the crate on its plate, north to the")
    p.note("block's face, Z over the ledge, up the ladder, Z onto the tower and into")
    p.note("the end sensor: won, the credits, the title")
    p.hold("stick=-1,0", 30)
    p.hold(playthrough.FORWARD, 300)
    p.press("Z", 119)
    p.hold("stick=0.14,0.99", 420)
    p.press("Z", 59, "stick=0.14,0.99")
    p.hold("stick=0.14,0.99", 200)
    p.idle(900)
    p.press("B", 19)
    p.press("B", 200)
    write("pauserows_sample.inp", ["The sample mission's pause rows, written by pauserows.py (input lines",
                                   "count from the controller layer's start, some 50 frames after power-on):"])


def proving_start():
    """From power-on: the world select's second world, the proving ground,
    as a new game (proving.py's first lines); the mission runs from line
    1350."""
    p.steps[:] = []
    p.note("lines 0-1180: DOWN, then 1, every 20 frames: the warnings, the boot's")
    p.note("question (A), the logos and movies; on the title the world select, its")
    p.note("second world (the proving ground) started as a new game")
    p.hold("connect ext=nunchuk", 1)
    for k in range(59):
        p.press("DOWN", 4)
        if 6 + 20 * k < PROVING_QUESTION < 1 + 20 * (k + 1):
            p.press("1", PROVING_QUESTION - 7 - 20 * k)
            p.press("A", 20 * (k + 1) - PROVING_QUESTION)
        else:
            p.press("1", 14)
    p.until(PROVING_RUNS)


def quit_and_continue(line):
    """At line: "Quit to title"; on the title 1 opens the menu and A picks
    "Continue" (the saved game); the mission runs again some 300 lines on."""
    p.until(line)
    p.note("line %d: 1 pauses; \"Quit to title\"; on the title \"Continue\"" % line)
    pause_row(3, TITLE_WAIT)
    p.press("1", 29)
    p.press("A", 300)


def proving_quit():
    proving_start()
    quit_and_continue(PROVING_RUNS + 600)
    p.note("the stick walks the hero north into the entry cut-scene; %d lines in" % PROVING_IN_SCENE)
    p.note("1 pauses; \"Back to the start\"; the stick let go for %d lines" % PICK_REST)
    p.hold("stick=0,1", PROVING_IN_SCENE)
    pause_row(4, PICK_REST)
    p.note("the stick walks the hero north past the first stations (the flame is")
    p.note("lit and put out, the fume turret starts)")
    p.hold("stick=0,1", 900)
    quit_and_continue(sum(count for fields, count, comment in p.steps if comment is None))
    p.note("the stick walks the hero a little north; \"Restart from checkpoint\"")
    p.hold("stick=0,1", 200)
    pause_row(2, 200)
    p.note("the restart makes the mission anew: proving.py's walk (the cut-scene")
    p.note("whole, then again until B skips it, the stop at the sign) into the ride:")
    p.note("won; B leaves the credits")
    p.steps.extend(proving_walk_steps())
    p.idle(600)
    p.press("B", 19)
    p.press("B", 200)
    write("pauserows_proving_quit.inp", ["The proving ground's quits and restart, written by pauserows.py (input",
                                         "lines count from the controller layer's start, some 50 frames after",
                                         "power-on):"])


def proving_back():
    proving_start()
    p.note("from line %d proving.py's walk (the cut-scene whole, then again until B" % PROVING_RUNS)
    p.note("skips it, the stop at the sign) up to the shake zone's switch sensor")
    walk = proving_walk_steps()
    p.steps.extend(walk)
    cut_at(PROVING_SHAKE)
    p.note("line %d: inside the switch sensor, 1 pauses; \"Back to the start\"" % PROVING_SHAKE)
    pause_row(4, 60)
    p.note("the stick walks the hero up the path again into the ride")
    p.hold("stick=0,1", PROVING_RIDE_AGAIN)
    p.note("on the ride, 1 pauses; \"Back to the start\"")
    pause_row(4, 60)
    proving_walk_to_win()
    write("pauserows_proving_back.inp", ["The proving ground's \"Back to the start\", written by pauserows.py",
                                         "(input lines count from the controller layer's start, some 50 frames",
                                         "after power-on):"])


def proving_keys():
    proving_start()
    walk_to_keys()
    p.note("a second later 1 pauses; a second on, 1 resumes")
    p.idle(60)
    p.press("1", 59)
    p.press("1", 59)
    quit_and_continue(sum(count for fields, count, comment in p.steps if comment is None))
    p.note("the stick walks the hero into the entry cut-scene")
    p.hold("stick=0,1", PROVING_IN_SCENE)
    p.note("in the cut-scene, 1 pauses; \"Quit to title\"; the title")
    pause_row(3, TITLE_WAIT + 80)
    write("pauserows_proving_keys.inp", ["The proving ground's pauses at the name keyboard and its quit during",
                                         "the entry cut-scene, written by pauserows.py (input lines count from",
                                         "the controller layer's start, some 50 frames after power-on):"])


def walk_to_keys():
    """proving.py's walk from the line the mission runs up to the name
    keyboard's prompt; the stick let go."""
    p.note("from line %d proving.py's walk (the cut-scene whole, then again until B" % PROVING_RUNS)
    p.note("skips it) up to the name keyboard's prompt at the first station; line")
    p.note("%d: the stick let go" % PROVING_KEYS)
    p.steps.extend(proving_walk_steps())
    cut_at(PROVING_KEYS)


def proving_walk_to_win():
    """From the start marker the stick walks the hero up the whole path into
    the ride, whose end wins the mission; B leaves the credits."""
    p.note("the stick walks the hero up the whole path into the ride: won")
    p.hold("stick=0,1", PROVING_WALK)
    p.idle(600)
    p.press("B", 19)
    p.press("B", 200)


_proving_walk = []


def proving_walk_steps():
    """proving.py's walk, from the line the mission runs (its steps are
    built once, as it is first imported)."""
    if not _proving_walk:
        kept = p.steps[:]
        p.steps[:] = []
        import proving  # noqa: F401  (builds its steps on import)
        at = next(i for i, (_, _, c) in enumerate(p.steps) if c and c.startswith("from line %d" % PROVING_RUNS))
        _proving_walk.extend(step for step in p.steps[at:] if step[2] is None)
        p.steps[:] = kept
    return _proving_walk[:]


def boot_to_moves(question):
    """From power-on into the moves yard as a new game: A on the boot's
    question at line question, the world select's third world."""
    p.note("lines 0-1180: every 20 frames DOWN twice, then 1 (A on the boot's")
    p.note("question): on the title the world select's third world, the moves yard")
    p.hold("connect ext=nunchuk", 1)
    for k in range(59):
        p.press("DOWN", 3)
        p.press("DOWN", 2)
        p.press("A" if 8 + 20 * k == question else "1", 12)


def moves():
    p.steps[:] = []
    boot_to_moves(PROVING_QUESTION)
    p.until(MOVES_RUNS)
    p.note("line %d: the mission runs (its fade-in over): \"Back to the start\"" % MOVES_RUNS)
    pause_row(4, 600)
    p.note("some ten seconds on: \"Restart from checkpoint\" (checkpoint 0: the")
    p.note("timeline starts again)")
    pause_row(2, MOVES_PAUSE)
    p.note("at some 29 s of the timeline (past its 28 s step) 1 pauses for 15 s and")
    p.note("the next 1 resumes; it runs on to the checkpoint (38 s), the death (39")
    p.note("s), the restart from checkpoint 1 (60 s) and its last step (61.5 s)")
    p.press("1", MOVES_PAUSED - 1)
    p.press("1", MOVES_TO_END - MOVES_PAUSE - 1)
    quit_and_continue(sum(count for fields, count, comment in p.steps if comment is None))
    p.idle(100)
    write("pauserows_moves.inp", ["The moves yard's pause rows, written by pauserows.py (input lines count",
                                  "from the controller layer's start, some 50 frames after power-on):"])


def window():
    proving_start()
    walk_to_keys()
    p.note("1 five times, two seconds apart, each followed a second later by the")
    p.note("1 that resumes")
    p.idle(20)
    for _ in range(5):
        p.press("1", 59)
        p.press("1", 59)
    p.note("1 pauses; \"Quit to title\"; the title")
    pause_row(3, 900)
    write("pauserows_window.inp", ["The proving ground's pauses at the name keyboard and its quit to the",
                                   "title, for a window run, written by pauserows.py (input lines count from",
                                   "the controller layer's start, some 50 frames after power-on):"])


# proving.py's walk stops the hero at the sign (the look, 3.5 s) from line
# 2282; there the pointer comes onto the screen, over the panel's system
# button, on SIGN_POINTER.
SIGN_POINTER = 2300
SIGN_PTR = "ptr=-0.75,0"


def walk_into(line, what):
    """From power-on proving.py's walk into what, cut at line."""
    proving_start()
    p.note("from line %d proving.py's walk (the cut-scene whole, then again until B" % PROVING_RUNS)
    p.note("skips it) into %s" % what)
    p.steps.extend(proving_walk_steps())
    cut_at(line)


def proving_sign():
    walk_into(SIGN_POINTER, "the stop at the sign")
    p.note("line %d, during the look: the pointer comes onto the screen over the HUD" % SIGN_POINTER)
    p.note("panel's system button and stays (the panel holds a system condition up")
    p.note("for half a second); 40 lines on 1 pauses, 60 lines later 1 resumes")
    p.hold(SIGN_PTR, 40)
    p.press("1", 59, SIGN_PTR)
    p.press("1", 9, SIGN_PTR)
    p.note("the pointer goes; 1 pauses; the pointer comes back while the game is")
    p.note("paused and stays; DOWN and A pick \"Restart from checkpoint\"")
    p.idle(10)
    p.press("1", 9)
    p.hold(SIGN_PTR, 10)
    p.press("DOWN", 19, SIGN_PTR)
    p.press("A", 60, SIGN_PTR)
    proving_walk_to_win()
    write("pauserows_proving_sign.inp", ["The proving ground's pauses at the stop at the sign with the pointer on the",
                                         "screen, written by pauserows.py (input lines count from the controller",
                                         "layer's start, some 50 frames after power-on):"])


# The look at the sign starts on SIGN_LOOK (proving.py's walk); from the
# start marker the stick held walks the hero into it again within
# SIGN_AGAIN lines of "Back to the start" picked (the cut-scenes seen; the
# look starts some 2 to 22 lines before).
SIGN_LOOK = 2282
SIGN_AGAIN = 698
FLICKER_ON, FLICKER_OFF, FLICKER_PRESS = 35, 6, 47


def flicker(lines, presses, with_fields):
    """lines input lines of the pointer coming and going (on FLICKER_ON, off
    FLICKER_OFF, from its coming), 1 on the tenth of them (within the half
    second the panel holds its condition) and every FLICKER_PRESS after it,
    presses in all; with_fields held throughout."""
    for i in range(lines):
        fields = [with_fields]
        if i % (FLICKER_ON + FLICKER_OFF) < FLICKER_ON:
            fields.append(SIGN_PTR)
        if i >= 10 and (i - 10) % FLICKER_PRESS == 0 and (i - 10) // FLICKER_PRESS < presses:
            fields.append("1")
        p.hold(" ".join(f for f in fields if f), 1)
    merge()


def merge():
    """Folds runs of the same held fields (no button among them) into one
    step."""
    out = []
    for fields, count, comment in p.steps:
        if (comment is None and out and out[-1][2] is None and out[-1][0] == fields and count and
                not any(b in (fields or "").split() for b in ("1", "A", "B", "DOWN", "Z", "PLUS"))):
            out[-1] = (fields, out[-1][1] + count, None)
        else:
            out.append((fields, count, comment))
    p.steps[:] = out


def walk_to_look():
    """From power-on proving.py's walk into the stop at the sign, cut at the
    look's start."""
    proving_start()
    p.note("from line %d proving.py's walk (the cut-scene whole, then again until B" % PROVING_RUNS)
    p.note("skips it) into the stop at the sign (its look from line %d)" % SIGN_LOOK)
    p.steps.extend(proving_walk_steps())
    cut_at(SIGN_LOOK)


def proving_look():
    walk_to_look()
    p.note("line %d, the look's start: the pointer on %d lines, off %d, over and over;" % (SIGN_LOOK, FLICKER_ON, FLICKER_OFF))
    p.note("1 every %d lines from ten lines in (the first within the half second the" % FLICKER_PRESS)
    p.note("panel holds its system condition); the stick held; after the fourth 1")
    p.note("(paused) the pointer goes, and DOWN three times and A pick \"Back to the")
    p.note("start\"")
    flicker(10 + 3 * FLICKER_PRESS + 1, 4, "stick=0,1")
    p.idle(FLICKER_PRESS - 1 - 19)
    p.press("DOWN", 19)
    p.press("DOWN", 19)
    p.press("DOWN", 19)
    p.press("A", 0)
    p.note("the stick held walks the hero from the start marker up to the sign")
    p.hold("stick=0,1", SIGN_AGAIN)
    p.note("the look again: the pointer and 1 as before, thirteen presses")
    flicker(10 + 13 * FLICKER_PRESS, 13, "stick=0,1")
    p.note("the stick walks the hero on into the ride: won")
    p.hold("stick=0,1", PROVING_WALK)
    p.idle(600)
    p.press("B", 19)
    p.press("B", 200)
    write("pauserows_proving_look.inp", ["The proving ground's stop at the sign under a pointer that comes and goes,",
                                         "written by pauserows.py (input lines count from the controller layer's",
                                         "start, some 50 frames after power-on):"])


# "Back to the start" picked at these times into the look at the sign (1
# pressed on the look's line plus the time; the fade-out that follows the
# pick runs the look on for 0.25 s, so the last three picks end it in its
# aim view, the last one past its end). Each pick is followed by the stick
# let go for PICK_REST lines, then held up the path: from the start marker
# it takes the hero into the look again in PICK_WALK lines. The fifth look
# plays whole within PICK_WHOLE lines.
PICK_TIMES = (1.2, 2.3, 2.9, 3.4)
PICK_REST = 200
PICK_WALK = 655
PICK_WHOLE = 240


def proving_picks():
    walk_to_look()
    for k, t in enumerate(PICK_TIMES):
        if k == 0:
            p.until(SIGN_LOOK + round(t * 60))
        else:
            p.note("the stick held walks the hero up the path into the look again (%d" % PICK_WALK)
            p.note("lines)")
            p.hold("stick=0,1", PICK_WALK + round(t * 60))
        p.note("%.1f s into the look, 1 pauses; \"Back to the start\"; the stick let go" % t)
        p.note("for %d lines" % PICK_REST)
        pause_row(4, PICK_REST)
    p.note("the stick held walks the hero up the path into the look, which plays")
    p.note("whole (3.5 s)")
    p.hold("stick=0,1", PICK_WALK + PICK_WHOLE)
    write("pauserows_proving_picks.inp", ["The proving ground's \"Back to the start\" at four moments of the look at",
                                          "the sign, written by pauserows.py (input lines count from the controller",
                                          "layer's start, some 50 frames after power-on):"])


# "Back to the start" in each stretch of the proving ground's path whose
# view is not the follow camera's own: proving.py's walk has the fixed
# camera current from line CAMS_FIXED - 48 to + 44 (the pick in its middle);
# from the start marker, after the stick let go for PICK_REST lines, the
# stick held walks the hero into each stretch in the lines CAMS_WALKS gives
# (the far framing's middle, the rail camera's first, middle and last
# frames, the ride); then the walk into the ride: won.
CAMS_FIXED = 1800
CAMS_WALKS = (("the far framing's middle", 292), ("the rail camera's first frame", 354),
              ("the rail camera's middle", 392), ("the rail camera's last frame", 431), ("the ride", 1230))


def proving_cameras():
    walk_into(CAMS_FIXED, "the fixed camera's stretch")
    p.note("line %d, the fixed camera current: 1 pauses; \"Back to the start\"; the" % CAMS_FIXED)
    p.note("stick let go for %d lines" % PICK_REST)
    pause_row(4, PICK_REST)
    for what, walk in CAMS_WALKS:
        p.note("the stick held walks the hero up the path for %d lines (%s):" % (walk, what))
        p.note("1 pauses; \"Back to the start\"; the stick let go for %d lines" % PICK_REST)
        p.hold("stick=0,1", walk)
        pause_row(4, PICK_REST)
    proving_walk_to_win()
    write("pauserows_proving_cameras.inp", ["The proving ground's \"Back to the start\" in each stretch of another view,",
                                            "written by pauserows.py (input lines count from the controller layer's",
                                            "start, some 50 frames after power-on):"])


# moves.py's walk has the hero at the lever (its first station) from line
# LEVER_AT - 9 to + 80; there 1 pauses, and the pause menu closes on its
# 30th line, with each row's button: B (the menus' "back"), 1, A
# ("Resume"), or B held on for LEVER_HELD lines, then let go and pressed
# again to pull the lever; then the stick rests LEVER_REST lines. One run
# plays the rows in turn: after each but the last "Restart from checkpoint"
# (checkpoint 0) starts the timeline again, and the hero stands at the
# lever RESTART_TO_LEVER lines after its A (the mission runs again 182
# lines on: A is taken as it is let go on the line after it, and the flow
# runs the mission 181 lines after that; the beam to the lever comes 3
# lines later, as at the start).
LEVER_AT = 1325
LEVER_HELD = 60
LEVER_REST = 200
RESTART_TO_LEVER = 193
LEVER_ROWS = (("B", 0), ("1", 0), ("A", 0), ("B", LEVER_HELD))
# The timeline's first-person look (14.5 to 15.2 s) comes LOOK_AFTER lines
# after the last row's 1 (its clock stands in the 90 lines of pause: the
# menu closes as the B held on is let go): 7
# lines into it "Back to the start"; the stick let go LOOK_REST lines, then
# held up LOOK_WALK lines before the timeline beams the hero on (15.5 s).
LOOK_AFTER = 840
LOOK_REST = 40
LOOK_WALK = 30


def moves_lever():
    import contextlib
    import io
    p.steps[:] = []
    with contextlib.redirect_stdout(io.StringIO()):
        import moves  # noqa: F401  (builds its steps on import)
    cut_at(LEVER_AT)
    at = LEVER_AT
    for k, (close, held) in enumerate(LEVER_ROWS):
        if k:
            p.note("\"Restart from checkpoint\": the timeline again from its start")
            pause_row(2, 0)
            at = lines() + RESTART_TO_LEVER - 1
            p.until(at)
        p.note("line %d, the hero at the lever: 1 pauses; 29 lines on %s closes the" % (at, close))
        p.note("pause menu" + (" and is held %d lines, let go, and pressed again" % held if held else ""))
        p.press("1", 29)
        if held:
            p.hold(close, held)
            p.idle(2)
            p.hold("B", 10)
        else:
            p.press(close)
        p.idle(LEVER_REST)
    p.until(at + LOOK_AFTER)
    p.note("line %d, in the timeline's first-person look: 1 pauses; \"Back to the" % (at + LOOK_AFTER))
    p.note("start\"; the stick let go %d lines, then held up %d lines" % (LOOK_REST, LOOK_WALK))
    pause_row(4, LOOK_REST)
    p.hold("stick=0,1", LOOK_WALK)
    p.idle(200)
    write("pauserows_levers.inp", ["The moves yard's lever with the pause menu closed by B, 1, A and B held",
                                   "on, and its first-person look, written by pauserows.py (input lines",
                                   "count from the controller layer's start, some 50 frames after",
                                   "power-on):"])


def lines():
    """The input lines the steps take."""
    return sum(count for fields, count, comment in p.steps if comment is None)


def main():
    sample()
    proving_quit()
    proving_back()
    moves()
    proving_keys()
    window()
    proving_sign()
    proving_look()
    proving_picks()
    proving_cameras()
    moves_lever()


if __name__ == "__main__":
    main()
