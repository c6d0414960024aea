#!/usr/bin/env python3
"""The in-play check: merges the in-play reports (*.acted) that the game and
the test programs wrote into one folder, and fails on a registered kind that
never acted unless the exemption file or the pending file lists it.

  inplay.py check   REPORTS EXEMPT PENDING [DISC] [--table TABLE] [--summary FILE]  # the ctest "inplay"
  inplay.py pending REPORTS EXEMPT PENDING [DISC] [--table TABLE]  # rewrites PENDING from the reports

A kind is in play when a game run ("# acted run") counts it. With --table
(the baked disc's disc.table), a game run counts only when it played that
disc ("# disc SUM", the table's own checksum, its last eight bytes): a run
of an edited copy (tabled anew, or without a table) counts as a test
program, so what only a test's edit makes a disc do is not "in play". A native is
also in CI when any process (a test program) calls it; that passes, unless
a script of the disc (DISC, the disc's source folder) names the native: a
native a script calls must be called in a recorded run, and the check
fails with the script line. The last line gives the figures: every
registered kind counted once (exempt, else pending, else test-only, else
acted in a game run, else called by a test program); --summary FILE writes
them (the last line without the run count) for the README check. Exemption
rows: "registry kind reason", the reason saying debug, or why nothing
reaches the kind (with the words no, nothing or never). Pending rows:
"registry kind [issue]", the open issue that puts the kind in play; a
pending kind that now acts (a native: that any process calls) fails the
check until its row goes (the list only shrinks); so does an exempt kind
that acts in a game run. The test-only file (test_only.txt beside EXEMPT) lists
natives that a disc script calls and that no recorded run reaches on
purpose: "native kind reason", the reason naming the test program that
calls them through the game on the baked disc. Such a native must be
called by a test program; it is counted with the natives called only by
test programs even when a game run happens to call it, so the last line
does not hang on a run's stray path. Lines starting with # are comments.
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


def table_sum(table):
    """The disc's identity a game run writes ("# disc SUM"): its table's own
    checksum, the last eight bytes in hex; None without a table file."""
    if not table or not os.path.exists(table):
        return None
    with open(table, "rb") as f:
        data = f.read()
    return data[-8:].hex() if len(data) >= 8 else None


def read_reports(folder, disc_sum=None):
    """(kinds, acted, tested, runs): every (registry, kind) the game
    registers (a game run lists it: what only a test program registers, its
    fixtures' own types, is no kind of the game), the acts game runs counted
    per kind, the calls test programs counted per native, and how many game
    runs reported. With disc_sum, a run of another disc counts as a test
    program."""
    kinds, acted, tested, runs = set(), {}, {}, 0
    for path in sorted(glob.glob(os.path.join(folder, "*.acted"))):
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        head = re.match(r"# acted (\w+)", lines[0]) if lines else None
        if not head:
            continue  # a report cut short (a killed process): nothing to trust
        run = head.group(1) == "run"
        if run and disc_sum is not None:
            disc = next((m.group(1) for m in (re.match(r"# disc (\S+)", x) for x in lines[1:3]) if m), None)
            run = disc == disc_sum
        runs += run
        for line in lines[1:]:
            parts = line.split("\t")
            if len(parts) != 3 or not parts[2].isdigit():
                continue
            key = (parts[0], parts[1])
            if run:
                kinds.add(key)
                acted[key] = acted.get(key, 0) + int(parts[2])
            elif parts[0] == "native":
                tested[key] = tested.get(key, 0) + int(parts[2])
    return kinds, acted, tested, runs


SCRIPT_CALL = re.compile(r"([:.]?)\s*([A-Za-z_]\w*)\s*\(")
SCRIPT_DEFINE = re.compile(r"\bfunction\s+[\w.:]+\s*\(")
SCRIPT_TEXT = re.compile(r"--[^\n]*|\"(?:[^\"\\\n]|\\.)*\"|'(?:[^'\\\n]|\\.)*'")


def script_calls(disc):
    """[(where, name, is_method)]: every call a script of the disc folder
    makes ("x:name(", "x.name(" or "name("), comments and strings left out;
    where is "file:line"."""
    calls = []
    for folder, _, files in os.walk(disc):
        for name in sorted(files):
            if not name.endswith(".ds"):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            # Blanks out comments and strings, keeping the line breaks.
            text = SCRIPT_TEXT.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)
            text = SCRIPT_DEFINE.sub(" ", text)  # a definition calls nothing
            rel = os.path.relpath(path, os.path.dirname(os.path.abspath(disc)))
            for m in SCRIPT_CALL.finditer(text):
                line = text.count("\n", 0, m.start()) + 1
                calls.append((f"{rel}:{line}", m.group(2).lower(), m.group(1) != ""))
    return calls


ENGINE_FOLDERS = ["ai", "character", "components", "gameplay", "game", "gfx", "player", "script", "sound", "ui"]
NAMED_ROW = re.compile(r'\{"(\w+)",\s*"(\w+)",\s*-?\d+,')
GLOBAL_NATIVE = re.compile(r'AddFunction\(\s*"(\w+)"')


def named_rows(root):
    """({record name: key}, {global native}): the class rows that name their
    own function record ({"gethealth", "person_health", ...}) and the
    natives added as global functions, in the engine's sources."""
    keys, globals_ = {}, set()
    for folder in ENGINE_FOLDERS:
        for sub, _, files in os.walk(os.path.join(root, folder)):
            for name in files:
                if name.endswith(".cpp"):
                    with open(os.path.join(sub, name), encoding="utf-8", errors="replace") as f:
                        text = f.read()
                    for key, record in NAMED_ROW.findall(text):
                        keys[record.lower()] = key.lower()
                    globals_.update(g.lower() for g in GLOBAL_NATIVE.findall(text))
    return keys, globals_


def native_method(native, keys):
    """The key a script calls a class's native by: the row's key when it
    names its own record, else the part after the class's prefix
    ("mission_fail" -> "fail"); a native without a prefix is called by its
    whole name."""
    if native.lower() in keys:
        return keys[native.lower()]
    return native.split("_", 1)[1] if "_" in native else native


def scripted_natives_not_run(kinds, acted, disc, pending, test_only):
    """Faults for the natives that a script of the disc calls and no game
    run calls: a method call names every class native of that key (which
    class the object is, the text does not say), so it fails when none of
    them was called in a recorded run; a plain call names the native of
    that whole name."""
    natives = [k for (r, k) in kinds if r == "native"]
    keys, globals_ = named_rows(os.path.dirname(os.path.abspath(disc)))
    by_method, by_name = {}, {}
    for n in natives:
        if n.lower() not in globals_:
            by_method.setdefault(native_method(n, keys).lower(), []).append(n)
        by_name.setdefault(n.lower(), []).append(n)
    faults, seen = [], set()
    for where, name, method in script_calls(disc):
        named = by_method.get(name, []) if method else by_name.get(name, [])
        if not named or any(
                acted.get(("native", n), 0) > 0 or ("native", n) in pending or ("native", n) in test_only
                for n in named):
            continue
        key = (tuple(sorted(named)))
        if key in seen:
            continue
        seen.add(key)
        faults.append(f"{where}: native {' or '.join(sorted(named))} is called by this script line but by no recorded run")
    return faults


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


def test_only_path(exempt_path):
    return os.path.join(os.path.dirname(os.path.abspath(exempt_path)), "test_only.txt")


def check(reports, exempt_path, pending_path, disc=None, summary=None, table=None):
    kinds, acted, tested, runs = read_reports(reports, table_sum(table) if table else None)
    exempt, pending = read_rows(exempt_path), read_rows(pending_path)
    only_path = test_only_path(exempt_path)
    test_only = read_rows(only_path)
    faults = []
    if table and table_sum(table) is None:
        faults.append(f"{table}: no disc table to tell the disc's runs by")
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
    for (reg, kind), (n, reason) in sorted(test_only.items()):
        where = f"{only_path}:{n}: {reg} {kind}"
        if reg != "native":
            faults.append(f"{where}: only natives are listed here")
        elif (reg, kind) not in kinds:
            faults.append(f"{where} is registered nowhere now: drop the row")
        elif tested.get((reg, kind), 0) == 0:
            faults.append(f"{where}: no test program calls it")
        if (reg, kind) in exempt or (reg, kind) in pending:
            faults.append(f"{where} is in the exempt or the pending list too")
        if not reason:
            faults.append(f"{where}: no reason naming the test that calls it")
    # A listed kind that acts where its list says it cannot: an exempt kind
    # in a game run (nothing reaches it), a pending one in a game run or, a
    # native, in any process (it is pending until something calls it).
    for (reg, kind), (n, _) in sorted(exempt.items()):
        if acted.get((reg, kind), 0) > 0:
            faults.append(f"{exempt_path}:{n}: {reg} {kind} is exempt but acts in a game run"
                          f" ({acted[(reg, kind)]} times): drop the row")
    for (reg, kind), (n, _) in sorted(pending.items()):
        if (reg, kind) in kinds and not acted.get((reg, kind), 0) and tested.get((reg, kind), 0) > 0:
            faults.append(f"{pending_path}:{n}: {reg} {kind} is called by a test program"
                          f" ({tested[(reg, kind)]} times): drop the row")
    # Each registered kind is counted once, under the first of: exempt,
    # pending, test-only, acted in a game run, called by a test program.
    counts = {"acted": 0, "ci": 0, "exempt": 0, "pending": 0}
    for key in sorted(kinds):
        if key in exempt:
            counts["exempt"] += 1
        elif key in pending:
            counts["pending"] += 1
        elif key in test_only and tested.get(key, 0) > 0:
            counts["ci"] += 1
        elif acted.get(key, 0) > 0:
            counts["acted"] += 1
        elif key[0] == "native" and tested.get(key, 0) > 0:
            counts["ci"] += 1
        else:
            faults.append(f"never acted: {key[0]} {key[1]} (make a run act it, or list it with its reason)")
    for (reg, kind), (n, _) in sorted(exempt.items()):
        if (reg, kind) not in kinds:
            faults.append(f"{exempt_path}:{n}: {reg} {kind} is registered nowhere now: drop the row")
    if disc:
        faults += scripted_natives_not_run(kinds, acted, disc, pending, test_only)
    for fault in faults:
        print("inplay: " + fault)
    figures = (f"{len(kinds)} kinds, {counts['acted']} acted in a game run, {counts['ci']} natives called only by"
               f" test programs, {counts['exempt']} exempt, {counts['pending']} pending")
    print(f"inplay: {runs} game runs; {figures}")
    if summary:
        with open(summary, "w", encoding="utf-8") as f:
            f.write(figures + "\n")
    return 1 if faults else 0


def regenerate(reports, exempt_path, pending_path, disc=None, summary=None, table=None):
    """Rewrites the pending file: a row for every kind that never acted (a
    native: in no process) and is not exempt, keeping the tag an existing
    row gave it."""
    kinds, acted, tested, runs = read_reports(reports, table_sum(table) if table else None)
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
        if acted.get((reg, kind), 0) > 0 or tested.get((reg, kind), 0) > 0 or (reg, kind) in exempt:
            continue
        tag = pending.get((reg, kind), (0, DEFAULT_TAGS.get(reg, "[untagged]")))[1]
        rows.append(f"{reg} {kind} {tag}\n")
    with open(pending_path, "w", encoding="utf-8") as f:
        f.writelines(header + rows)
    dropped = sum(1 for k in pending if k not in {tuple(r.split()[:2]) for r in rows})
    print(f"inplay: {len(rows)} pending rows written to {pending_path} ({dropped} dropped)")
    return 0


def main(argv):
    options = {"--summary": None, "--table": None}
    while len(argv) > 2 and argv[-2] in options:
        options[argv[-2]], argv = argv[-1], argv[:-2]
    if len(argv) not in (5, 6) or argv[1] not in ("check", "pending"):
        print(__doc__)
        return 2
    fn = check if argv[1] == "check" else regenerate
    return fn(argv[2], argv[3], argv[4], argv[5] if len(argv) == 6 else None, options["--summary"],
              options["--table"])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
