#!/usr/bin/env python3
"""Proves the names table's "names nothing" entries on the sample disc.

For each place the table (components/namerefs.cpp) lists as handing the
engine no name, the first word the sample's sources give there is misspelt in
a copy of the sources, the copy is baked, and each recorded run whose own
record of places shows the place handing a word over is played again and
compared with the same run of the unchanged copy: its log (but the heap's
figures), its in-play report, its mixed sound and a frame every FRAME_EVERY
(--one-run: only the run of the word's own mission when it reaches the
place, else the first that does). Places are swept --jobs at once, each
worker in a copy of its own.
A word no code compares to anything plays the same; a word that changes the
run is a label or a name, and its entry is wrong. A word shown as written
(free text) plays the same when the misspelling, read as the sample's word,
leaves the log as it was and nothing else but the frames that draw it
changes. A list's own defining row is not swept: its users are labels of it.

The result is written as tests/tools/names_sweep.tsv (tab-separated: place,
word, where, runs, outcome), which the "names_sweep" test holds against the
table: every entry needs a row, and every row a proof.

Usage: tools/namesweep.py BUILD_FOLDER [--only SUBSTRING] [--jobs N] [--one-run] [--out FILE]
  BUILD_FOLDER: a configured build with bin/bake and bin/quickstep built.
Run by hand (not by ./test); see README.md, "Testing".
"""

import argparse
import concurrent.futures
import functools
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLE = os.path.join(ROOT, "components", "namerefs.cpp")
OUT = os.path.join(ROOT, "tests", "tools", "names_sweep.tsv")

# The recorded runs: input, frames (the recorded runs' own lengths).
RUNS = [("playthrough.inp", 4150), ("proving.inp", 4400), ("arena.inp", 6100), ("moves.inp", 4010)]
# The run that plays a mission's or a city's own folder.
OWN_RUN = {"m01": "arena.inp", "sample": "arena.inp", "m02": "proving.inp", "proving": "proving.inp",
           "m03": "moves.inp", "moves": "moves.inp"}
FROM = {"FIELD": 0, "NATIVE": 1, "ITEM": 2, "ENGINE": 3, "SETTING": 4}


def read_entries():
    """The table's kNone entries: (from, owner, names, arg, why)."""
    text = open(TABLE, encoding="utf-8").read()
    consts = {}
    for m in re.finditer(r'constexpr const char\* (k\w+) =\s*((?:"(?:[^"\\]|\\.)*"\s*)+);', text):
        consts[m.group(1)] = "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', m.group(2)))
    body = text[text.index("const NameRefNone kNone[] = {"):]
    body = body[:body.index("\n};")]
    body = re.sub(r"//[^\n]*", "", body)
    entries = []
    pattern = re.compile(r'\b(None|NoneSetting|NoneNative|NoneNativeArg)\(\s*"([^"]*)"\s*,\s*((?:"[^"]*"\s*)+),'
                         r'\s*(?:(\d+)\s*,\s*)?((?:"(?:[^"\\]|\\.)*"\s*)+|k\w+)\s*\)', re.S)
    for m in pattern.finditer(body):
        form, owner, names, arg, why = m.groups()
        names = "".join(re.findall(r'"([^"]*)"', names))
        why = consts.get(why, why) if why.startswith("k") else "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', why))
        frm = {"None": "FIELD", "NoneSetting": "SETTING"}.get(form, "NATIVE")
        entries.append((frm, owner, names, int(arg or 0), why))
    return entries


def place_keys(entry):
    """The table's keys of an entry, one a place (a setting group's names apart)."""
    frm, owner, names, arg, _ = entry
    if frm == "FIELD":
        return ["field %s %s" % (owner.lower(), names.lower())]
    if frm == "SETTING":
        return ["setting %s %s" % (owner.lower(), n.lower()) for n in names.split()]
    return ["native %s:%s%s" % (owner.lower(), names.lower(), "#%d" % arg if arg else "")]


def aliases():
    table = {}
    for line in open(os.path.join(ROOT, "disc", "aliases"), encoding="utf-8"):
        m = re.match(r"\s*(\S+)\s*=\s*(0x[0-9A-Fa-f]+)", line)
        if m:
            table[m.group(1).lower()] = int(m.group(2), 16)
    return table


def name_hash(name, alias):
    return alias.get(name.lower(), zlib.crc32(name.lower().encode()))


def same_name(written, wanted, alias):
    """Whether a name as written (or as a record gives it, "0x" and its hash) is wanted (or its hash)."""
    def hashed(n):
        return int(n, 16) if n.lower().startswith("0x") else name_hash(n, alias)
    return written.lower() == wanted.lower() or hashed(written) == hashed(wanted)


ROW = re.compile(r"<\s*(/?)([\w]+)([^>]*?)(/?)>")
ATTR = re.compile(r'([\w]+)\s*=\s*"([^"]*)"')


@functools.lru_cache(maxsize=None)
def rows(path):
    """(line, closing, tag lower, attrs lower -> (value, line), self-closing) of a text file's rows."""
    return list(read_rows(path))


def read_rows(path):
    text = open(path, encoding="utf-8", errors="replace").read()
    text = re.sub(r"<!--.*?-->", lambda m: re.sub(r"[^\n]", " ", m.group(0)), text, flags=re.S)
    for m in ROW.finditer(text):
        line = text.count("\n", 0, m.start()) + 1
        attrs = {}
        for a in ATTR.finditer(m.group(3)):
            attrs[a.group(1).lower()] = (a.group(2), line + m.group(3).count("\n", 0, a.start()))
        yield line, m.group(1) == "/", m.group(2).lower(), attrs, m.group(4) == "/"


def sources(ext):
    for folder, _, files in os.walk(os.path.join(ROOT, "disc")):
        for f in sorted(files):
            if f.endswith(ext) or (ext == "manifest" and f == "manifest"):
                yield os.path.relpath(os.path.join(folder, f), os.path.join(ROOT, "disc"))


def words_of_field(owner, name):
    row, attr = name.lower().split(".", 1) if "." in name else (owner.lower(), name.lower())
    for rel in sources(".ddf"):
        open_type = None
        for line, closing, tag, attrs, selfclosing in rows(os.path.join(ROOT, "disc", rel)):
            if closing:
                if tag == open_type:
                    open_type = None
                continue
            if tag == owner.lower():
                open_type = None if selfclosing else tag
                if row == tag and attr in attrs:
                    yield rel, attrs[attr][1], attrs[attr][0]
                continue
            if open_type == owner.lower() and tag == row and attr in attrs:
                yield rel, attrs[attr][1], attrs[attr][0]


def words_of_setting(owner, setting, alias):
    for rel in sources(".at"):
        component = None
        in_list = False
        for line, closing, tag, attrs, selfclosing in rows(os.path.join(ROOT, "disc", rel)):
            if tag == "component":
                component = None if closing or selfclosing else attrs.get("type", ("", 0))[0].lower()
                continue
            if component != owner.lower():
                continue
            if tag == "list" and closing:
                in_list = False
            elif tag == "item" and in_list and "value" in attrs:
                yield rel, attrs["value"][1], attrs["value"][0]
            elif "name" in attrs and same_name(attrs["name"][0], setting, alias):
                if tag in ("list", "multilist") and not selfclosing:
                    in_list = True
                elif "value" in attrs:
                    yield rel, attrs["value"][1], attrs["value"][0]
    # A placed object's overrides: comp=NAME:TYPE, then word=, list=.
    for rel in sources("manifest"):
        for number, line in enumerate(open(os.path.join(ROOT, "disc", rel), encoding="utf-8"), 1):
            comp = None
            for word in line.split():
                key, _, rest = word.partition("=")
                first, _, second = rest.partition(":")
                if key == "comp":
                    comp = second.lower()
                elif comp == owner.lower() and key in ("word", "list") and same_name(first, setting, alias):
                    for item in second.split("|"):
                        yield rel, number, item


def split_args(text):
    """The arguments of a call's text after its '(' (to its ')'), split at depth 0."""
    args, depth, cur, quote = [], 0, "", None
    for c in text:
        if quote:
            cur += c
            if c == quote:
                quote = None
            continue
        if c in "'\"":
            quote = c
        elif c in "({[":
            depth += 1
        elif c in ")}]":
            if depth == 0:
                args.append(cur.strip())
                return args
            depth -= 1
        elif c == "," and depth == 0:
            args.append(cur.strip())
            cur = ""
            continue
        cur += c
    return args


def words_of_native(owner, native, arg):
    call = re.compile(r"(?:[:.]|\b)%s\s*\(" % re.escape(native), re.I)
    for rel in sources(".ds"):
        text = open(os.path.join(ROOT, "disc", rel), encoding="utf-8", errors="replace").read()
        for m in call.finditer(text):
            if m.group(0)[0] not in ":." and owner:
                continue
            args = split_args(text[m.end():m.end() + 600])
            for i, a in enumerate(args, 1):
                lit = re.fullmatch(r"""(['"])(.*)\1""", a)
                if lit and (arg == 0 or arg == i):
                    # The literal's own line (a call may span several).
                    at = text.find(a, m.end())
                    yield rel, text.count("\n", 0, at if at >= 0 else m.start()) + 1, lit.group(2)


MESSAGE = "a message sent or matched as it arrives; nothing is looked up by it"
DEFINES = "a list's own name, which this row defines (its users are labels of it)"
FLAGS = {"yes", "no", "true", "false", "on", "off"}


def is_word(value):
    """A word the sweep misspells: not a number nor a flag (their own readers' business)."""
    return (re.search(r"[A-Za-z]", value) is not None and not re.fullmatch(r"0x[0-9A-Fa-f]+", value)
            and value.lower() not in FLAGS and not re.fullmatch(r"[-+0-9.eE ,]+", value))


def misspell(word):
    return word[:-1] + ("q" if word[-1] != "q" else "z")


class Copy:
    """A copy of the sources and its baked disc: the unchanged one, or a worker's to misspell in."""

    def __init__(self, build, work, name):
        self.build, self.name = build, name
        self.src, self.out = os.path.join(work, name, "src"), os.path.join(work, name, "out")
        self.runs = os.path.join(work, name, "runs")
        shutil.copytree(os.path.join(ROOT, "disc"), self.src)

    def bake(self):
        r = subprocess.run([os.path.join(self.build, "bin", "bake"), "disc", self.src, self.out],
                           capture_output=True, text=True)
        lines = [l for l in (r.stdout + r.stderr).splitlines() if l.startswith("bake: ") and "baked" not in l]
        return r.returncode, lines

    def play(self, run):
        """Plays a recorded run on this copy's disc: its log, in-play report, sound and frames every FRAME_EVERY."""
        inp, frames = run
        frames = -(-frames // FRAME_EVERY) * FRAME_EVERY  # its last frame written too
        d = os.path.join(self.runs, inp.split(".")[0])
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(os.path.join(d, "png"))
        os.makedirs(os.path.join(d, "acted"))
        env = dict(os.environ, XDG_DATA_HOME=d, XDG_CONFIG_HOME=d + "/config", QS_ACTED_DIR=d + "/acted")
        subprocess.run([os.path.join(self.build, "bin", "quickstep"), "--disc", self.out, "--fps", "60", "--frames",
                        str(frames), "--input", os.path.join(ROOT, "tools", "inputs", inp), "--log", d + "/log",
                        "--png-dir", d + "/png", "--png-every", str(FRAME_EVERY), "--wav", d + "/sound.wav"],
                       env=env, capture_output=True)
        return Played(d, self.out)


# The heap's figures move with the bytes of what a set loads (a record's
# or a script's hash tables fill in another order), not with play.
HEAP = re.compile(r"heap at the mission's")
# Frames written a run: every FRAME_EVERY (the run played to the next
# multiple, so that its last is one).
FRAME_EVERY = 100


class Played:
    """What a run left: its log (but the heap's figures, the disc's folder as DISC), in-play counts, sound, frames."""

    def __init__(self, d, disc):
        self.dir = d
        self.log = [l.replace(disc, "DISC") for l in
                    open(os.path.join(d, "log"), encoding="utf-8", errors="replace").read().splitlines()
                    if not HEAP.search(l)]
        # The in-play report ("registry<TAB>kind<TAB>acts"), but its header
        # (the disc's own hash).
        self.counts = {}
        for f in sorted(os.listdir(d + "/acted")):
            if f.endswith(".acted"):
                for line in open(os.path.join(d, "acted", f), encoding="utf-8", errors="replace"):
                    cells = line.rstrip("\n").split("\t")
                    if not line.startswith("#") and len(cells) == 3:
                        self.counts[(f.split("-")[0], cells[0], cells[1])] = cells[2]
        wav = os.path.join(d, "sound.wav")
        self.sound = zlib.crc32(open(wav, "rb").read()) if os.path.exists(wav) else None
        self.frames = {p: zlib.crc32(open(os.path.join(d, "png", p), "rb").read())
                       for p in sorted(os.listdir(d + "/png"))}

    def places(self):
        return handed_places(self.dir + "/acted")


def differs(base, run, word="", misspelt=""):
    """What of run is not as base's: "" when it plays the same. With a
    word shown as written (free text), the misspelt word in run's log reads
    as the word, and its frames may differ where it is drawn: then "shown
    as written" and how many frames differ."""
    log = run.log
    if word:
        log = [l.replace(misspelt, word) for l in log]
    for i, (x, y) in enumerate(zip(base.log, log)):
        if x != y:
            return "log line %d: %s" % (i + 1, run.log[i][:160])
    if len(base.log) != len(log):
        return "log of %d lines, not %d" % (len(log), len(base.log))
    for key in sorted(set(base.counts) | set(run.counts)):
        if base.counts.get(key) != run.counts.get(key):
            return "in-play count of the %s %s: %s, not %s" % (key[1], key[2], run.counts.get(key, "none"),
                                                              base.counts.get(key, "none"))
    if base.sound != run.sound:
        return "its sound"
    frames = [p for p in sorted(set(base.frames) | set(run.frames)) if base.frames.get(p) != run.frames.get(p)]
    if word and log != run.log:
        # Frames are not matched by place: those that differ are named,
        # to be looked at where the word is drawn.
        number = lambda p: re.sub(r"\D", "", p).lstrip("0") or "0"
        return "shown as written" + (" (%d of %d written frames differ, %s to %s, where it is drawn)" % (
            len(frames), len(base.frames), number(frames[0]), number(frames[-1])) if frames else "")
    if frames:
        return "its frame %s" % re.sub(r"\D", "", frames[0]).lstrip("0")
    return ""


def handed_places(folder):
    """The places a run's record shows handing a word over: (from, owner, name, arg), lower-cased."""
    places = set()
    for f in os.listdir(folder):
        if not f.endswith(".names"):
            continue
        for line in open(os.path.join(folder, f), encoding="utf-8", errors="replace"):
            if line.startswith("handed\t"):
                p = line.split("\t")[1].split(",")
                places.add((int(p[0]), p[1].lower(), p[2].lower(), int(p[3])))
    return places


def reaches(entry, places, alias):
    frm, owner, names, arg, _ = entry
    for f, o, n, a in places:
        if f != FROM[frm] or not same_name(o, owner, alias):
            continue
        if frm == "SETTING" and any(same_name(n, s, alias) for s in names.split()):
            return True
        if frm == "FIELD" and n == names.lower():
            return True
        if frm == "NATIVE" and n == names.lower() and (arg == 0 or a == arg):
            return True
    return False


def misspelt_copy(original, line, word):
    """The text with the word on its line misspelt (as a value: quoted, or
    after '=', ':' or '|', not a tag or a name that holds the same
    letters); None when the word is not there."""
    lines = original.split("\n")
    for before, after in (('"', '"'), ("'", "'"), ("=", ""), (":", ""), ("|", "")):
        m = re.search(re.escape(before + word + after) + (r"(?![\w])" if not after else ""), lines[line - 1])
        if m:
            at = m.start() + len(before)
            lines[line - 1] = lines[line - 1][:at] + misspell(word) + lines[line - 1][at + len(word):]
            return "\n".join(lines)
    return None


def sweep_place(copy, key, rel, line, word, runs, base):
    """Misspells the word in the worker's copy, bakes it, plays the runs and compares: the row's cells."""
    path = os.path.join(copy.src, rel)
    original = open(path, encoding="utf-8").read()
    where = "%s:%d" % (rel, line)
    edited = misspelt_copy(original, line, word)
    if edited is None:
        return (key, word, where, "-", "not swept: the word is not on its line")
    open(path, "w", encoding="utf-8").write(edited)
    try:
        status, said = copy.bake()
        if status:
            return (key, word, where, "-", "refused at bake: " +
                    (said[0][6:].split(": ", 1)[-1][:200] if said else ""))
        if not runs:
            return (key, word, where, "-", "bakes; no recorded run hands it over")
        outcomes = []
        for r in runs:
            # A word of three letters or more shown as written reads as the
            # sample's in the log (a shorter one may stand in other words).
            d = differs(base[r], copy.play(r), word if len(word) >= 3 else "", misspell(word))
            outcomes.append((r, d))
        bad = [(r, d) for r, d in outcomes if d and not d.startswith("shown as written")]
        shown = [d for r, d in outcomes if d]
        names_run = " ".join(r[0].split(".")[0] for r in runs)
        if bad:
            return (key, word, where, names_run, "differs (%s): %s" % (bad[0][0][0], bad[0][1]))
        return (key, word, where, names_run, "plays the same" + ("; " + shown[0] if shown else ""))
    finally:
        open(path, "w", encoding="utf-8").write(original)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--only", default="")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--one-run", action="store_true")
    # Rows already swept (a cut-short sweep's output, one row a line): kept
    # as they are; the places not in it are swept, or with --list-only
    # listed as not swept.
    ap.add_argument("--keep", default="")
    ap.add_argument("--list-only", action="store_true")
    ap.add_argument("--out", default=OUT)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    alias = aliases()
    entries = read_entries()
    kept = {}
    if args.keep:
        for line in open(args.keep, encoding="utf-8"):
            cells = line.rstrip("\n").split("\t")
            if len(cells) == 5:
                kept[cells[0]] = tuple(cells)
    work = tempfile.mkdtemp(prefix="namesweep-")
    base = {}
    if not args.list_only:
        unchanged = Copy(build, work, "base")
        status, said = unchanged.bake()
        if status:
            sys.exit("namesweep: the unchanged sources do not bake: %s" % said)
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            base = dict(zip(RUNS, pool.map(unchanged.play, RUNS)))
    handed = {run: p.places() for run, p in base.items()}
    rows_out = []  # a row, or the arguments of a place to sweep
    for entry in entries:
        frm, owner, names, arg, why = entry
        for key, name in zip(place_keys(entry), names.split() if frm == "SETTING" else [names]):
            if args.only and args.only not in key:
                continue
            if key in kept:
                rows_out.append(kept[key])
                continue
            if frm == "FIELD":
                found = words_of_field(owner, name)
            elif frm == "SETTING":
                found = words_of_setting(owner, name, alias)
            else:
                found = words_of_native(owner, name, arg)
            found = [w for w in found if w[2]]
            words = [w for w in found if is_word(w[2])]
            if not words:
                rows_out.append((key, "-", "-", "-", "numbers or flags only in the sample" if found else
                                 "the sample gives no word here"))
                continue
            rel, line, word = words[0]
            where = "%s:%d" % (rel, line)
            if why == MESSAGE:
                # Matched between its senders and its listeners: a label of
                # records, which a misspelling changes by design.
                rows_out.append((key, word, where, "-",
                                 "a message matched between senders and listeners (a label; not swept)"))
                continue
            if why == DEFINES:
                # Its users are labels of the list it makes: a misspelling
                # here is their refusal, not this row's.
                rows_out.append((key, word, where, "-", "defines a list (its users are labels of it)"))
                continue
            if args.list_only:
                rows_out.append((key, word, where, "-", "not swept yet (the sweep was cut short)"))
                continue
            # Every run whose record shows the place handing a word over
            # (--one-run: the word's own mission's run when it reaches the
            # place, else the first that does).
            runs = [r for r in RUNS if reaches(entry, handed[r], alias)]
            if args.one_run:
                own = [r for r in runs if OWN_RUN.get(rel.split("/")[1] if "/" in rel else "", "") == r[0]]
                runs = (own or runs)[:1]
            rows_out.append((key, rel, line, word, runs))
    # The places are swept at once, each worker in its own copy.
    todo = [i for i, r in enumerate(rows_out) if len(r) == 5 and isinstance(r[4], list)]
    if todo:
        copies = queue.Queue()
        for j in range(min(args.jobs, len(todo))):
            c = Copy(build, work, "copy%d" % j)
            c.bake()
            copies.put(c)

        def one(i):
            c = copies.get()
            try:
                row = sweep_place(c, *rows_out[i], base)
            finally:
                copies.put(c)
            print("\t".join(row), flush=True)
            return row

        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for i, row in zip(todo, pool.map(one, todo)):
                rows_out[i] = row
    shutil.rmtree(work, ignore_errors=True)
    if args.only:
        for i, r in enumerate(rows_out):
            if i not in todo:
                print("\t".join(r))
        return
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("# The names sweep's result (tools/namesweep.py): place, word misspelt, where, runs played, "
                "outcome.\n")
        for r in rows_out:
            f.write("\t".join(r) + "\n")


if __name__ == "__main__":
    main()
