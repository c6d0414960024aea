#!/usr/bin/env python3
"""The disc's script functions that nothing names: fails on a function that a
script of the disc defines and that no script (beyond its own definition), no
other disc file (archetypes, descriptors, manifests, the hash alias table)
and no string of the engine's sources names, unless the pending list names it.

  scriptcalls.py [SOURCE_ROOT [PENDING]]

Names are matched as whole words, ignoring case (script names are hashed
with case folded); script comments ("-- ...") name nothing. Pending rows:
"function [issue]", the open issue whose scripts call it; a pending function
that is named now fails the check until its row goes.
"""
import os
import re
import sys

ENGINE_FOLDERS = ["app", "host", "core", "script", "gfx", "components", "sound", "character", "player", "ai",
                  "gameplay", "ui", "game"]
BINARY = (".png", ".wav", ".thp", ".tpl", ".jpg", ".bin")
DEFINE = re.compile(r"^[ \t]*(?:local[ \t]+)?function\s+([A-Za-z_]\w*)\s*\(", re.M)
WORD = re.compile(r"[A-Za-z_]\w*")
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')


def words(text, into):
    for w in WORD.findall(text):
        lw = w.lower()
        into[lw] = into.get(lw, 0) + 1


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    pending_path = argv[2] if len(argv) > 2 else os.path.join(root, "tests", "inplay", "pending_functions.txt")
    defined = {}  # lower-cased name -> "file:line" of its definition
    named = {}    # lower-cased word -> times named
    for folder, _, files in os.walk(os.path.join(root, "disc")):
        for name in sorted(files):
            path = os.path.join(folder, name)
            if name.lower().endswith(BINARY):
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            rel = os.path.relpath(path, root)
            if name.endswith(".ds"):
                text = re.sub(r"--[^\n]*", "", text)
                for m in DEFINE.finditer(text):
                    line = text.count("\n", 0, m.start()) + 1
                    defined.setdefault(m.group(1).lower(), f"{rel}:{line}: {m.group(1)}")
                    named[m.group(1).lower()] = named.get(m.group(1).lower(), 0) - 1  # its own definition
            words(text, named)
    for folder in ENGINE_FOLDERS:
        for sub, _, files in os.walk(os.path.join(root, folder)):
            for name in files:
                if not name.endswith((".cpp", ".h")):
                    continue
                with open(os.path.join(sub, name), encoding="utf-8", errors="replace") as f:
                    for lit in LITERAL.findall(f.read()):
                        words(lit, named)
    pending = {}
    if os.path.exists(pending_path):
        with open(pending_path, encoding="utf-8") as f:
            for n, line in enumerate(f, 1):
                line = line.strip()
                if line and not line.startswith("#"):
                    parts = line.split(None, 1)
                    pending[parts[0].lower()] = (n, parts[0], parts[1] if len(parts) > 1 else "")
    faults = []
    for fn, where in sorted(defined.items(), key=lambda kv: kv[1]):
        if named.get(fn, 0) > 0:
            if fn in pending:
                faults.append(f"{pending_path}:{pending[fn][0]}: {pending[fn][1]} is named now: drop the row")
        elif fn not in pending:
            faults.append(f"{where}: nothing names this function (call it, drop it, or list it as pending)")
    for fn, (n, name, tag) in sorted(pending.items()):
        if fn not in defined:
            faults.append(f"{pending_path}:{n}: {name} is defined by no script now: drop the row")
        elif not re.fullmatch(r"\[[a-z0-9-]+\].*", tag):
            faults.append(f"{pending_path}:{n}: {name}: no [issue] tag")
    for fault in faults:
        print("scriptcalls: " + fault)
    print(f"scriptcalls: {len(defined)} functions, {len(pending)} pending")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
