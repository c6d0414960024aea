#!/usr/bin/env python3
"""Checks that a README names only what exists:
`tools/readmecheck.py README ROOT HELP [FIGURES]` (HELP: a file holding the
game's --help text; FIGURES: the figures the in-play check wrote with
--summary). Every command it shows (a code block's line, or an inline
code span, that runs ./run, ./test, quickstep or a file under tools/) names
a program that exists and only flags that --help lists (for the game and
./run) or that the tool's own text names; every path it names in code
spans and code blocks (a word under one of the tree's top folders) exists
under ROOT. Build folders, placeholders in capitals and patterns are
passed over. With FIGURES, the README's in-play figures ("N kinds, N acted
in a game run, N natives called only by test programs, N exempt, N
pending") are the check's own: each place that gives them, and there is
at least one. Exits 1 with one line per fault."""

import os
import re
import sys


def code_texts(readme):
    """(line number, text) of every code block line and inline code span."""
    out = []
    fence = False
    for n, line in enumerate(readme.split("\n"), 1):
        if line.startswith("```"):
            fence = not fence
            continue
        if fence or line.startswith("    "):
            out.append((n, line.split("#")[0].strip()))
            continue
        for span in re.findall(r"`([^`]+)`", line):
            out.append((n, span.strip()))
    return out


def top_folders(root):
    return {e for e in os.listdir(root) if os.path.isdir(os.path.join(root, e)) and not e.startswith(".")
            and not e.startswith("build")}


def check(readme_path, root, help_text):
    readme = open(readme_path, encoding="utf-8").read()
    tops = top_folders(root)
    game_flags = set(re.findall(r"(--[a-z0-9-]+)", help_text))
    faults = []
    for n, text in code_texts(readme):
        words = text.split()
        if not words:
            continue
        # A command: the game (through ./run or its binary), ./test, a tool.
        prog = words[0]
        if prog in ("./run", "./test") or prog.endswith("bin/quickstep") or re.fullmatch(r"tools/[\w./-]+\.(sh|py)", prog):
            if not prog.endswith("bin/quickstep") and not os.path.exists(os.path.join(root, prog)):
                faults.append("%s:%d: the command %s does not exist" % (readme_path, n, prog))
                continue
            if prog in ("./run",) or prog.endswith("bin/quickstep"):
                known = game_flags
            elif prog.startswith("tools/"):
                known = set(re.findall(r"(--[a-z0-9-]+)", open(os.path.join(root, prog), errors="replace").read()))
            else:
                known = set()
            for w in words[1:]:
                flag = w.split("=")[0]
                if flag.startswith("--") and re.fullmatch(r"--[a-z0-9-]+", flag) and flag not in known:
                    faults.append("%s:%d: %s has no flag %s" % (readme_path, n, prog, flag))
        # Paths: words under one of the tree's top folders.
        for w in words:
            w = w.strip("(),;:'\"")
            first = w.split("/")[0]
            if "/" not in w or first not in tops:
                continue
            if re.search(r"[A-Z]{2,}|[*<>{}|?]|\.\.\.", w) or "NAME" in w:
                continue  # a placeholder or a pattern
            if not os.path.exists(os.path.join(root, w)):
                faults.append("%s:%d: %s does not exist" % (readme_path, n, w))
    return faults


FIGURES = re.compile(r"(\d+) kinds, (\d+) acted in a game run, (\d+) natives called only by\s+test programs,"
                     r"\s+(\d+) exempt, (\d+) pending")


def check_figures(readme_path, figures):
    """Faults for each place of the README whose in-play figures are not the
    check's (figures: the text --summary wrote), or for none."""
    want = FIGURES.search(figures)
    if not want:
        return ["%s: no in-play figures in the check's summary" % readme_path]
    readme = open(readme_path, encoding="utf-8").read()
    faults, found = [], 0
    for m in FIGURES.finditer(readme):
        found += 1
        if m.groups() != want.groups():
            n = readme.count("\n", 0, m.start()) + 1
            faults.append("%s:%d: the in-play figures are \"%s\", the check prints \"%s\"" %
                          (readme_path, n, " ".join(m.group(0).split()), want.group(0)))
    if not found:
        faults.append("%s: the in-play check's figures are given nowhere" % readme_path)
    return faults


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit("usage: readmecheck.py README ROOT HELP [FIGURES]")
    faults = check(sys.argv[1], sys.argv[2], open(sys.argv[3]).read())
    if len(sys.argv) == 5:
        faults += check_figures(sys.argv[1], open(sys.argv[4], encoding="utf-8").read())
    for f in faults:
        print(f)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
