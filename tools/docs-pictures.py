#!/usr/bin/env python3
"""Renews the README's pictures: `tools/docs-pictures.py [BUILD]` (default
build-plain, built with its disc) plays each recorded run that
docs/pictures.txt names as its ctest plays it (fresh save folder, 60 frames
a second, every 100th frame written) up to the last frame its pictures
need, and copies the frame that each picture's caption in README.md names
into docs/. Run it after a change that moves a pictured frame; then look
at the pictures and mend any caption that no longer says what its frame
shows (a caption's frame number must stay a multiple of 100)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PNG_EVERY = 100  # as the playthrough's and the proving ground's ctests write them


def pictures():
    """[(name, run, frame)] from docs/pictures.txt and the README's captions."""
    readme = open(os.path.join(ROOT, "README.md")).read()
    out = []
    for line in open(os.path.join(ROOT, "docs", "pictures.txt")):
        line = line.split("#")[0].split()
        if not line:
            continue
        name, run = line
        m = re.search(r"!\[frame (\d+)[^\]]*\]\(docs/%s\.png\)" % re.escape(name), readme)
        if not m:
            sys.exit("docs-pictures: README.md has no caption \"![frame N ...](docs/%s.png)\"" % name)
        frame = int(m.group(1))
        if frame % PNG_EVERY:
            sys.exit("docs-pictures: %s: frame %d is not a multiple of %d" % (name, frame, PNG_EVERY))
        out.append((name, run, frame))
    return out


def main():
    build = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "build-plain")
    exe, disc = os.path.join(build, "bin", "quickstep"), os.path.join(build, "disc")
    wanted = pictures()
    for run in sorted({r for _, r, _ in wanted}):
        last = max(f for _, r, f in wanted if r == run)
        with tempfile.TemporaryDirectory() as tmp:
            png = os.path.join(tmp, "png")
            os.makedirs(png)
            env = dict(os.environ, XDG_DATA_HOME=tmp)
            subprocess.run([exe, "--disc", disc, "--fps", "60", "--frames", str(last), "--input",
                            os.path.join(ROOT, "tools", "inputs", run + ".inp"), "--log", os.path.join(tmp, "log"),
                            "--png-dir", png, "--png-every", str(PNG_EVERY)], env=env, check=True,
                           stdout=subprocess.DEVNULL)
            for name, r, frame in wanted:
                if r == run:
                    shutil.copyfile(os.path.join(png, "frame%06d.png" % frame), os.path.join(ROOT, "docs", name + ".png"))
                    print("docs/%s.png: frame %d of %s" % (name, frame, run))


if __name__ == "__main__":
    main()
