#!/usr/bin/env python3
"""The needed-fields sweep: which fields of the sample disc's records the game
cannot do without, found from the game's own reports.

Run by hand from the source folder, after a build (not part of ./test; it
plays the recorded runs once a field):

    tools/neededfields.py BUILD [--jobs N] [--only TYPE] [--out FILE]

Each field of each record kind the sample disc gives (the first record of its
kind that gives it) that hands the engine a name or a label (a row of the
names table, components/namerefs.cpp: a field reading a number or a flag
reads its default when left out) is left out in a copy of the baked disc: given empty,
which the game reads as a field left out, and which names nothing where a
field left out would read a default name (its descriptor file edited as
shipped, the copy re-tabled by `bake table`). The recorded runs play the copy
headless. Descriptor files baked binary (those the alias table expands) are
not edited: their kinds are swept where a text file gives them. A field is needed when, left out, a run ends
otherwise than on the disc as baked (the disc-error exit, a crash), or logs a
report the baked disc's runs do not that names the record or the field: the
game's "left out" and "names no" lines, a lack of a name, a damaged file.

The result, one needed field a line ("TYPE FIELD", a sub-row's field as
"ROW.FIELD"), goes to tools/neededfields.txt, the table the game's
(core/hostfields.cpp) is checked against by the "needed_fields" test.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The recorded runs: input and frames, as their tests play them.
RUNS = [("playthrough.inp", 4150), ("proving.inp", 4400), ("moves.inp", 4010), ("arena.inp", 6100)]
REPORT = re.compile(r"left out|names no|Error|error|damaged|names nothing|missing")
ROW = re.compile(r"<(/?)([A-Za-z_][\w]*)((?:\s+[\w]+\s*=\s*(?:\"[^\"]*\"|'[^']*'))*)\s*(/?)>")
ATTR = re.compile(r"\s+([\w]+)\s*=\s*(\"[^\"]*\"|'[^']*')")


def records(text):
    """Yields (type, name, [(row tag, attribute, start, end)], [row ends])
    for each record of a descriptor text: the spans are the attribute's text
    with the blank before it; a row's end is where its attributes end."""
    text_no_comments = re.sub(r"<!--.*?-->", lambda m: " " * len(m.group(0)), text, flags=re.S)
    depth = 0
    current = None
    for m in ROW.finditer(text_no_comments):
        closing, tag, attrs, selfclosing = m.group(1), m.group(2).lower(), m.group(3), m.group(4)
        if tag == "descriptors":
            continue
        if closing:
            depth -= 1
            if depth == 0 and current:
                yield current
                current = None
            continue
        fields = []
        for a in ATTR.finditer(attrs):
            start = m.start(3) + a.start()
            fields.append((tag, a.group(1).lower(), start, m.start(3) + a.end()))
        if depth == 0:
            name = re.search(r"\bname\s*=\s*[\"']([^\"']*)", attrs)
            current = (tag, name.group(1) if name else "", fields, [m.end(3)])
            if selfclosing:
                yield current
                current = None
            else:
                depth = 1
        else:
            current[2].extend(fields)
            current[3].append(m.end(3))
            if not selfclosing:
                depth += 1


def play(build, disc, home, runs):
    """The runs' exit codes and report lines (digits left out)."""
    codes, reports = [], set()
    for name, frames in runs:
        log = os.path.join(home, name + ".log")
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(home, name), XDG_CONFIG_HOME=os.path.join(home, name, "c"))
        run = subprocess.run([os.path.join(build, "bin", "quickstep"), "--disc", disc, "--fps", "60", "--frames",
                              str(frames), "--gx-threads", "1", "--input", os.path.join(SOURCE, "tools", "inputs", name),
                              "--log", log], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        codes.append(run.returncode)
        try:
            with open(log, errors="replace") as f:
                reports |= {(name, re.sub(r"\d+", "#", line.strip())) for line in f if REPORT.search(line)}
        except OSError:
            pass
    return codes, reports


def sweep_one(build, baked, rel, text, kind, name, field, edits, baseline):
    work = tempfile.mkdtemp(prefix="neededfields-")
    try:
        disc = os.path.join(work, "disc")
        shutil.copytree(baked, disc, copy_function=os.link)
        target = os.path.join(disc, rel)
        os.remove(target)  # a link to the baked file: write a file of its own
        for start, end, put in sorted(edits, reverse=True):
            text = text[:start] + put + text[end:]
        with open(target, "w", encoding="latin-1") as f:
            f.write(text)
        subprocess.run([os.path.join(build, "bin", "bake"), "table", disc], check=True, stdout=subprocess.DEVNULL)
        codes, reports = play(build, disc, work, RUNS)
        base_codes, base_reports = baseline
        said = [line for run, line in sorted(reports - base_reports)
                if name.lower() in line.lower() or field.split(".")[-1] in line.lower()]
        if codes != base_codes:
            return kind, field, "ends %s where the baked disc ends %s" % (codes, base_codes)
        if said:
            return kind, field, said[0]
        return kind, field, None
    finally:
        shutil.rmtree(work, ignore_errors=True)


def name_fields():
    """(type, attribute) of each field the names table lists as handing a
    name or a label (components/namerefs.cpp): the fields a record can need."""
    with open(os.path.join(SOURCE, "components", "namerefs.cpp")) as f:
        text = f.read()
    # A row's field by its row and attribute ("group.name"); a field the
    # table gives bare by its attribute, in whichever row the reader reads it.
    return {(t.lower(), field.lower()): field.split(".")[-1]
            for t, field in re.findall(r"\bField\w*\(\s*\"([^\"]+)\",\s*\"([^\"]+)\",\s*K::", text)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--only", help="the records of this type alone")
    parser.add_argument("--out", default=os.path.join(SOURCE, "tools", "neededfields.txt"))
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    baked = os.path.join(build, "disc")
    home = tempfile.mkdtemp(prefix="neededfields-base-")
    baseline = play(build, baked, home, RUNS)
    shutil.rmtree(home, ignore_errors=True)
    # Each field of each record kind, once: the first record giving it.
    named = name_fields()
    seen, given, first, jobs = set(), set(), {}, []
    for folder, _, names in sorted(os.walk(baked)):
        for file in sorted(names):
            if not file.endswith(".ddf"):
                continue
            path = os.path.join(folder, file)
            with open(path, "rb") as f:
                raw = f.read()
            if raw[:4] == b"\x1b\xad\xba\xbe":
                continue  # a binary descriptor file: no text to edit
            text = raw.decode("latin-1")
            rel = os.path.relpath(path, baked)
            for kind, name, fields, ends in records(text):
                if args.only and kind != args.only:
                    continue
                first.setdefault(kind, (rel, text, name, ends))
                for row, attr, start, end in fields:
                    field = attr if row == kind else row + "." + attr
                    # A record's own name is what makes it a record; a
                    # field that hands no name reads a number or a flag.
                    key = (kind, field) if (kind, field) in named else (kind, attr)
                    if (kind, field) in seen or field == "name" or key not in named:
                        continue
                    seen.add((kind, field))
                    given.add(key)
                    jobs.append((rel, text, kind, name, field, [(start, end, ' %s=""' % attr)]))
    # A field of the names table no record of its kind gives (it reads its
    # default): given empty on every row of the kind's first record, where
    # its group's row reads it.
    for (kind, attr), written in sorted(named.items()):
        if kind in first and "." not in attr and (kind, attr) not in given:
            rel, text, name, ends = first[kind]
            jobs.append((rel, text, kind, name, written, [(e, e, ' %s=""' % written) for e in ends]))
    print("neededfields: %d fields of %d kinds" % (len(jobs), len({j[2] for j in jobs})), file=sys.stderr)
    needed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for kind, field, why in pool.map(lambda j: sweep_one(build, baked, *j, baseline), jobs):
            print("%s %s: %s" % (kind, field, why or "not needed"), file=sys.stderr)
            if why:
                needed.append((kind, field))
    with open(args.out, "w") as f:
        f.write("# The needed fields the sweep found (tools/neededfields.py), one a line: TYPE FIELD.\n")
        for kind, field in sorted(set(needed)):
            f.write("%s %s\n" % (kind, field))


if __name__ == "__main__":
    main()
