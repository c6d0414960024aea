#!/usr/bin/env python3
"""The in-play check: merges the in-play reports (*.acted) that the game and
the test programs wrote into one folder, and fails on a registered kind that
never acted unless the exemption file or the pending file lists it.

  inplay.py check   REPORTS EXEMPT PENDING   # the ctest "inplay"
  inplay.py pending REPORTS EXEMPT PENDING   # rewrites PENDING from the reports

A kind acts when a game run ("# acted run") counts it; a native also when
any process (a test program) calls it. Exemption rows: "registry kind
reason", the reason saying debug, or why nothing reaches the kind (with the
words no, nothing or never). Pending rows: "registry kind [issue]", the
open issue that puts the kind in play; a pending kind that now acts fails
the check until its row goes (the list only shrinks). Lines starting with
# are comments.
"""
import glob
import os
import re
import sys

# The issue that puts a kind of each registry in play, for rows the pending
# command adds (edit the row when another issue takes it).
DEFAULT_TAGS = {
    "component": "[play-scenes]", "desc": "[play-scenes]", "native": "[play-scenes]",
    "element": "[play-scenes]", "effect": "[play-scenes]", "streamunit": "[play-scenes]",
    "fixup": "[play-scenes]", "flowstate": "[flow-reach]", "personmode": "[play-moves]",
    "playerstate": "[play-moves]", "camera": "[play-moves]", "planstep": "[play-ai]", "aiclass": "[play-ai]",
}
REASON = re.compile(r"\b(debug|no|nothing|never)\b", re.IGNORECASE)


def read_reports(folder):
    """(kinds, acted, runs): every (registry, kind) the game registers (a
    game run lists it: what only a test program registers, its fixtures'
    own types, is no kind of the game), the acts that count per kind, and
    how many game runs reported."""
    kinds, acted, runs = set(), {}, 0
    for path in sorted(glob.glob(os.path.join(folder, "*.acted"))):
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        head = re.match(r"# acted (\w+)", lines[0]) if lines else None
        if not head:
            continue  # a report cut short (a killed process): nothing to trust
        run = head.group(1) == "run"
        runs += run
        for line in lines[1:]:
            parts = line.split("\t")
            if len(parts) != 3 or not parts[2].isdigit():
                continue
            key = (parts[0], parts[1])
            if run:
                kinds.add(key)
            if run or parts[0] == "native":
                acted[key] = acted.get(key, 0) + int(parts[2])
    return kinds, acted, runs


def read_rows(path):
    """{(registry, kind): (line number, rest of the row)} of a list file."""
    rows = {}
    if not os.path.exists(path):
        return rows
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split(None, 2)
            rows[(parts[0], parts[1] if len(parts) > 1 else "")] = (n, parts[2] if len(parts) > 2 else "")
    return rows


def check(reports, exempt_path, pending_path):
    kinds, acted, runs = read_reports(reports)
    exempt, pending = read_rows(exempt_path), read_rows(pending_path)
    faults = []
    if runs == 0:
        faults.append(f"no game run wrote a report into {reports} (run the whole suite first)")
    for (reg, kind), (n, reason) in sorted(exempt.items()):
        if not REASON.search(reason):
            faults.append(f"{exempt_path}:{n}: {reg} {kind}: the reason says neither debug nor why nothing reaches it")
        if (reg, kind) in pending:
            faults.append(f"{exempt_path}:{n}: {reg} {kind} is in the pending list too")
    for (reg, kind), (n, tag) in sorted(pending.items()):
        if (reg, kind) not in kinds:
            faults.append(f"{pending_path}:{n}: {reg} {kind} is registered nowhere now: drop the row")
        elif acted.get((reg, kind), 0) > 0:
            faults.append(f"{pending_path}:{n}: {reg} {kind} acts now ({acted[(reg, kind)]} times): drop the row")
        elif not re.fullmatch(r"\[[a-z0-9-]+\].*", tag):
            faults.append(f"{pending_path}:{n}: {reg} {kind}: no [issue] tag")
    for reg, kind in sorted(kinds):
        if acted.get((reg, kind), 0) > 0 or (reg, kind) in exempt or (reg, kind) in pending:
            continue
        faults.append(f"never acted: {reg} {kind} (make a run act it, or list it with its reason)")
    for fault in faults:
        print("inplay: " + fault)
    total = len(kinds)
    done = sum(1 for k in kinds if acted.get(k, 0) > 0)
    print(f"inplay: {runs} game runs; {total} kinds, {done} acted, {len(exempt)} exempt, {len(pending)} pending")
    return 1 if faults else 0


def regenerate(reports, exempt_path, pending_path):
    """Rewrites the pending file: a row for every kind that never acted and is
    not exempt, keeping the tag an existing row gave it."""
    kinds, acted, runs = read_reports(reports)
    if runs == 0:
        print(f"inplay: no game run wrote a report into {reports}; the pending file is left as it was")
        return 1
    exempt, pending = read_rows(exempt_path), read_rows(pending_path)
    header = []
    if os.path.exists(pending_path):
        with open(pending_path, encoding="utf-8") as f:
            for line in f:
                if not line.startswith("#"):
                    break
                header.append(line)
    rows = []
    for reg, kind in sorted(kinds):
        if acted.get((reg, kind), 0) > 0 or (reg, kind) in exempt:
            continue
        tag = pending.get((reg, kind), (0, DEFAULT_TAGS.get(reg, "[untagged]")))[1]
        rows.append(f"{reg} {kind} {tag}\n")
    with open(pending_path, "w", encoding="utf-8") as f:
        f.writelines(header + rows)
    dropped = sum(1 for k in pending if k not in {tuple(r.split()[:2]) for r in rows})
    print(f"inplay: {len(rows)} pending rows written to {pending_path} ({dropped} dropped)")
    return 0


def main(argv):
    if len(argv) != 5 or argv[1] not in ("check", "pending"):
        print(__doc__)
        return 2
    fn = check if argv[1] == "check" else regenerate
    return fn(argv[2], argv[3], argv[4])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
