#!/usr/bin/env python3
# Finds the pairs of units that cannot share a unity batch: syntax-checks the
# batches of a configured build (compile_commands.json, CMAKE_EXPORT_COMPILE_COMMANDS=ON)
# and prints, for each clash, the two units (add them to cmake/unity_apart.txt,
# configure again and repeat until nothing is printed).
# Usage: tools/unity_pairs.py BUILD_DIR SOURCE_DIR [LIST_OF_BATCH_FILES]
import json, os, re, shlex, subprocess, sys
from concurrent.futures import ThreadPoolExecutor
build, root = sys.argv[1], os.path.realpath(sys.argv[2])
only = set(os.path.realpath(x) for x in open(sys.argv[3]).read().split()) if len(sys.argv) > 3 else None  # every batch when absent
cmds = json.load(open(os.path.join(build, 'compile_commands.json')))
inc_re = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
closures = {}
def closure(f, seen):
    if f in seen: return
    seen.add(f)
    try: txt = open(f).read()
    except OSError: return
    for inc in inc_re.findall(txt):
        for base in (os.path.dirname(f), root):
            p = os.path.normpath(os.path.join(base, inc))
            if os.path.isfile(p):
                closure(p, seen); break
def units_closure(u):
    if u not in closures:
        s = set(); closure(os.path.join(root, u), s)
        closures[u] = set(os.path.relpath(x, root) for x in s)
    return closures[u]
jobs = []
for e in cmds:
    if '/unity/' not in e['file']: continue
    if only is not None and os.path.realpath(e['file']) not in only: continue
    units = re.findall(r'#include "([^"]+)"', open(e['file']).read())
    args = shlex.split(e['command'])
    i = args.index('-o'); del args[i:i+2]
    if '-c' in args: args.remove('-c')
    args += ['-fsyntax-only', '-ferror-limit=0', '-fno-color-diagnostics']
    jobs.append((e['directory'], args, units, e['file']))
def rel(d, p): return os.path.relpath(os.path.realpath(os.path.join(d, p)), root)
def run(job):
    d, args, units, f = job
    p = subprocess.run(args, cwd=d, capture_output=True, text=True)
    lines = open(f).read().splitlines()
    pairs = set(); cur = None; top = None
    for line in p.stderr.splitlines():
        m = re.match(r'^In file included from (.+?):(\d+):', line)
        if m:
            if os.path.realpath(os.path.join(d, m.group(1))) == os.path.realpath(f):
                mm = re.search(r'#include "([^"]+)"', lines[int(m.group(2)) - 1])
                top = mm.group(1) if mm else None
            continue
        m = re.match(r'^(.+?):\d+:\d+: (error|note): ', line)
        if not m: continue
        path = rel(d, m.group(1))
        if m.group(2) == 'error':
            cur = path if path in units else top
            top = None
        elif cur and path != cur:
            if path in units:
                pairs.add(tuple(sorted((cur, path))))
            else:
                for u in units[:units.index(cur)] if cur in units else []:
                    if path in units_closure(u):
                        pairs.add(tuple(sorted((cur, u))))
    return f, p.returncode != 0, pairs, p.stderr
with ThreadPoolExecutor(int(os.environ.get('J', '4'))) as ex:
    for f, bad, pairs, err in ex.map(run, jobs):
        for a, b in sorted(pairs): print(a, b)
        if bad and not pairs:
            sys.stderr.write('UNRESOLVED %s\n%s\n' % (f, err[:3000]))
