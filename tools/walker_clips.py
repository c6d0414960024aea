#!/usr/bin/env python3
"""Writes the sample walker's moves into disc/samples/walker.gltf.

The walker's mesh, skin, "walk" and "idle" clips stay byte for byte as they
are (other data and reference frames are made from them); every other clip
is made here from the key poses below, as rotations (and a few pelvis
heights) on the walker's own joints, and the foot markers 65 and 66 hang
under the thighs, where a foot weapon sits. Run it again after a change
and commit the glTF:

    python3 tools/walker_clips.py [disc/samples/walker.gltf]

Only the standard library is used. Rotations are given as (axis, degrees)
about the joint's parent frame, right-handed, the walker facing +z: a
positive x turn tips an upright joint (spine, head) forward and swings a
hanging one (a thigh) back; y turns; z leans sideways.
"""

import base64
import json
import math
import struct
import sys

KEPT_CLIPS = ("walk", "idle")

# Where a foot weapon sits: at the sole, under each thigh joint.
FOOT_MARKERS = (("l thigh", "marker 65"), ("r thigh", "marker 66"))
FOOT_OFFSET = [0, -0.85, 0.05]

PELVIS_Y = 0.9


def rot(axis, degrees):
    """A turn's quaternion (x, y, z, w) about one axis, in the engine's sense:
    the engine turns row vectors, so its rotation acts as the inverse of the
    same quaternion turning column vectors, and the angle is negated. The
    glTF holds the standard (column-vector) quaternion, its conjugate: see
    add_clip; the baker conjugates it back."""
    h = math.radians(-degrees) / 2
    s = math.sin(h)
    v = {"x": (s, 0, 0), "y": (0, s, 0), "z": (0, 0, s)}[axis]
    return [v[0], v[1], v[2], math.cos(h)]


def mul(a, b):
    """Quaternion product a * b (b applied first)."""
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return [aw * bx + ax * bw + ay * bz - az * by,
            aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw,
            aw * bw - ax * bx - ay * by - az * bz]


def turns(*pairs):
    """The product of (axis, degrees) turns, the first applied last."""
    q = [0, 0, 0, 1]
    for axis, degrees in pairs:
        q = mul(q, rot(axis, degrees))
    return q


REST = [0, 0, 0, 1]

# Each clip: its length in seconds and, per joint, keys (seconds, value):
# rotations as turns(...), "pelvis" heights as a number (its translation).
CLIPS = {
    # A run: long strides, the body leaning into it, a bob at each step.
    "run": (0.6, {
        "l thigh": [(0, turns(("x", -40))), (0.3, turns(("x", 35))), (0.6, turns(("x", -40)))],
        "r thigh": [(0, turns(("x", 35))), (0.3, turns(("x", -40))), (0.6, turns(("x", 35)))],
        "spine": [(0, turns(("x", 15), ("y", 8))), (0.3, turns(("x", 15), ("y", -8))),
                  (0.6, turns(("x", 15), ("y", 8)))],
        "pelvis": [(0, PELVIS_Y), (0.15, PELVIS_Y + 0.08), (0.3, PELVIS_Y), (0.45, PELVIS_Y + 0.08),
                   (0.6, PELVIS_Y)],
    }),
    # Take-off: a crouch, then the knees drawn up in the air.
    "jump": (0.5, {
        "pelvis": [(0, PELVIS_Y), (0.1, PELVIS_Y - 0.12), (0.25, PELVIS_Y + 0.1), (0.5, PELVIS_Y + 0.1)],
        "l thigh": [(0, REST), (0.1, turns(("x", -20))), (0.3, turns(("x", -60))), (0.5, turns(("x", -55)))],
        "r thigh": [(0, REST), (0.1, turns(("x", -20))), (0.3, turns(("x", -35))), (0.5, turns(("x", -30)))],
        "spine": [(0, REST), (0.1, turns(("x", 20))), (0.3, turns(("x", -10))), (0.5, turns(("x", -5)))],
        "head": [(0, REST), (0.3, turns(("x", -15))), (0.5, turns(("x", -10)))],
    }),
    # Falling: legs apart, arms and head thrown back.
    "fall": (0.8, {
        "l thigh": [(0, turns(("x", -30), ("z", -10))), (0.4, turns(("x", -20), ("z", -15))),
                    (0.8, turns(("x", -30), ("z", -10)))],
        "r thigh": [(0, turns(("x", 10), ("z", 10))), (0.4, turns(("x", 20), ("z", 15))),
                    (0.8, turns(("x", 10), ("z", 10)))],
        "spine": [(0, turns(("x", -12))), (0.4, turns(("x", -18))), (0.8, turns(("x", -12)))],
        "head": [(0, turns(("x", -20))), (0.8, turns(("x", -20)))],
    }),
    # Landing: the knees give, the body folds forward and straightens.
    "land": (0.4, {
        "pelvis": [(0, PELVIS_Y), (0.1, PELVIS_Y - 0.25), (0.4, PELVIS_Y)],
        "l thigh": [(0, REST), (0.1, turns(("x", -45))), (0.4, REST)],
        "r thigh": [(0, REST), (0.1, turns(("x", -45))), (0.4, REST)],
        "spine": [(0, REST), (0.1, turns(("x", 30))), (0.4, REST)],
        "head": [(0, REST), (0.1, turns(("x", -20))), (0.4, REST)],
    }),
    # A straight right: the body winds back, then twists through the blow.
    "punch": (0.5, {
        "spine": [(0, REST), (0.12, turns(("y", 25))), (0.25, turns(("y", -30), ("x", 10))),
                  (0.5, REST)],
        "r hand": [(0, REST), (0.12, turns(("x", 30))), (0.25, turns(("y", -20), ("x", -10))), (0.5, REST)],
        "l thigh": [(0, REST), (0.25, turns(("x", -15))), (0.5, REST)],
        "r thigh": [(0, REST), (0.25, turns(("x", 15))), (0.5, REST)],
    }),
    # A left uppercut: a dip, then the body rising and leaning back.
    "uppercut": (0.6, {
        "pelvis": [(0, PELVIS_Y), (0.15, PELVIS_Y - 0.12), (0.35, PELVIS_Y + 0.05), (0.6, PELVIS_Y)],
        "spine": [(0, REST), (0.15, turns(("x", 25), ("y", -15))), (0.35, turns(("x", -20), ("y", 20))),
                  (0.6, REST)],
        "l hand": [(0, REST), (0.15, turns(("x", 40))), (0.35, turns(("y", 20), ("x", -60))), (0.6, REST)],
        "head": [(0, REST), (0.35, turns(("x", -15))), (0.6, REST)],
    }),
    # A front kick with the right leg, the body leaning back against it.
    "kick": (0.6, {
        "r thigh": [(0, REST), (0.15, turns(("x", -30))), (0.3, turns(("x", -85))), (0.45, turns(("x", -40))),
                    (0.6, REST)],
        "l thigh": [(0, REST), (0.3, turns(("x", 10))), (0.6, REST)],
        "spine": [(0, REST), (0.3, turns(("x", -25))), (0.6, REST)],
        "head": [(0, REST), (0.3, turns(("x", 15))), (0.6, REST)],
    }),
    # Guard up: hunched, head tucked, both arms drawn in; a small sway.
    "block": (0.8, {
        "spine": [(0, turns(("x", 20))), (0.4, turns(("x", 24))), (0.8, turns(("x", 20)))],
        "head": [(0, turns(("x", 20))), (0.8, turns(("x", 20)))],
        "l hand": [(0, turns(("y", -35), ("x", -50))), (0.8, turns(("y", -35), ("x", -50)))],
        "r hand": [(0, turns(("y", 35), ("x", -50))), (0.8, turns(("y", 35), ("x", -50)))],
        "pelvis": [(0, PELVIS_Y - 0.06), (0.8, PELVIS_Y - 0.06)],
    }),
    # Struck from the front: thrown back, then recovering.
    "hit": (0.45, {
        "spine": [(0, REST), (0.08, turns(("x", -30), ("z", 8))), (0.45, REST)],
        "head": [(0, REST), (0.08, turns(("x", -30))), (0.45, REST)],
        "pelvis": [(0, PELVIS_Y), (0.08, PELVIS_Y - 0.05), (0.45, PELVIS_Y)],
    }),
    # Struck from behind: doubled forward, then recovering.
    "hit_back": (0.45, {
        "spine": [(0, REST), (0.08, turns(("x", 35))), (0.45, REST)],
        "head": [(0, REST), (0.08, turns(("x", 20))), (0.45, REST)],
        "pelvis": [(0, PELVIS_Y), (0.08, PELVIS_Y - 0.05), (0.45, PELVIS_Y)],
    }),
    # Death: the knees buckle and the body topples backward to lie still.
    "death": (1.2, {
        "root": [(0, REST), (0.3, turns(("x", -10))), (0.9, turns(("x", -88))), (1.2, turns(("x", -88)))],
        "pelvis": [(0, PELVIS_Y), (0.3, PELVIS_Y - 0.2), (0.9, PELVIS_Y - 0.45), (1.2, PELVIS_Y - 0.45)],
        "l thigh": [(0, REST), (0.3, turns(("x", -35))), (0.9, turns(("x", -10), ("z", -12))),
                    (1.2, turns(("x", -10), ("z", -12)))],
        "r thigh": [(0, REST), (0.3, turns(("x", -40))), (0.9, turns(("x", -5), ("z", 12))),
                    (1.2, turns(("x", -5), ("z", 12)))],
        "spine": [(0, REST), (0.3, turns(("x", 25))), (0.9, turns(("x", -10))), (1.2, turns(("x", -10)))],
        "head": [(0, REST), (0.3, turns(("x", 20))), (0.9, turns(("y", 40), ("x", -10))),
                 (1.2, turns(("y", 40), ("x", -10)))],
    }),
    # A lever's pull (the lever's interaction point plays in, loop, out):
    # reaching forward and up to the handle with both hands,
    "lever_pull_in": (0.15, {
        "spine": [(0, REST), (0.15, turns(("x", 20)))],
        "head": [(0, REST), (0.15, turns(("x", 10)))],
        "l hand": [(0, REST), (0.15, turns(("x", -70)))],
        "r hand": [(0, REST), (0.15, turns(("x", -70)))],
    }),
    # hauling it down and back, the weight thrown onto the back leg,
    "lever_pull": (0.3, {
        "spine": [(0, turns(("x", 20))), (0.15, turns(("x", -10))), (0.3, turns(("x", 20)))],
        "head": [(0, turns(("x", 10))), (0.15, turns(("x", -5))), (0.3, turns(("x", 10)))],
        "l hand": [(0, turns(("x", -70))), (0.15, turns(("x", 10))), (0.3, turns(("x", -70)))],
        "r hand": [(0, turns(("x", -70))), (0.15, turns(("x", 10))), (0.3, turns(("x", -70)))],
        "l thigh": [(0, REST), (0.15, turns(("x", 15))), (0.3, REST)],
        "pelvis": [(0, PELVIS_Y), (0.15, PELVIS_Y - 0.08), (0.3, PELVIS_Y)],
    }),
    # and letting go: back to standing.
    "lever_pull_out": (0.15, {
        "spine": [(0, turns(("x", 20))), (0.15, REST)],
        "head": [(0, turns(("x", 10))), (0.15, REST)],
        "l hand": [(0, turns(("x", -70))), (0.15, REST)],
        "r hand": [(0, turns(("x", -70))), (0.15, REST)],
    }),
}


class Buffer:
    """The glTF's one buffer: bytes kept, new views appended 4-aligned."""

    def __init__(self, gltf):
        uri = gltf["buffers"][0]["uri"]
        self.prefix, data = uri.split(",", 1)
        self.data = bytearray(base64.b64decode(data))
        self.gltf = gltf

    def add(self, floats, kind, count, minmax=False):
        while len(self.data) % 4:
            self.data.append(0)
        offset = len(self.data)
        self.data += struct.pack("<%df" % len(floats), *floats)
        views = self.gltf["bufferViews"]
        views.append({"buffer": 0, "byteOffset": offset, "byteLength": 4 * len(floats)})
        accessor = {"bufferView": len(views) - 1, "componentType": 5126, "count": count, "type": kind}
        if minmax:
            accessor["min"] = [min(floats)]
            accessor["max"] = [max(floats)]
        accessors = self.gltf["accessors"]
        accessors.append(accessor)
        return len(accessors) - 1

    def store(self):
        self.gltf["buffers"][0]["byteLength"] = len(self.data)
        self.gltf["buffers"][0]["uri"] = self.prefix + "," + base64.b64encode(bytes(self.data)).decode()


def used_size(gltf, keep_accessors):
    """Bytes of the buffer that the kept accessors reach."""
    end = 0
    for i in keep_accessors:
        view = gltf["bufferViews"][gltf["accessors"][i]["bufferView"]]
        end = max(end, view.get("byteOffset", 0) + view["byteLength"])
    return end


def kept_accessors(gltf):
    used = set()
    for mesh in gltf["meshes"]:
        for prim in mesh["primitives"]:
            used.update(prim["attributes"].values())
            if "indices" in prim:
                used.add(prim["indices"])
    for skin in gltf["skins"]:
        used.add(skin["inverseBindMatrices"])
    for anim in gltf["animations"]:
        if anim["name"] in KEPT_CLIPS:
            for s in anim["samplers"]:
                used.update((s["input"], s["output"]))
    return used


def trim(gltf):
    """Drops the generated clips and what only they used (they are appended
    after the kept data, so the kept indices and bytes do not move)."""
    keep = kept_accessors(gltf)
    if keep != set(range(len(keep))):
        sys.exit("walker_clips: the kept accessors are not the leading ones")
    views = 1 + max(gltf["accessors"][i]["bufferView"] for i in keep)
    if any(a["bufferView"] < views for a in gltf["accessors"][len(keep):]):
        sys.exit("walker_clips: a generated clip shares the kept buffer views")
    gltf["animations"] = [a for a in gltf["animations"] if a["name"] in KEPT_CLIPS]
    gltf["accessors"] = gltf["accessors"][:len(keep)]
    gltf["bufferViews"] = gltf["bufferViews"][:views]
    return used_size(gltf, keep)


def add_markers(gltf):
    nodes = gltf["nodes"]
    by_name = {n["name"]: i for i, n in enumerate(nodes)}
    for joint, marker in FOOT_MARKERS:
        if marker in by_name:
            nodes[by_name[marker]]["translation"] = FOOT_OFFSET
            continue
        nodes.append({"name": marker, "translation": FOOT_OFFSET})
        parent = nodes[by_name[joint]]
        parent.setdefault("children", []).append(len(nodes) - 1)


def add_clip(gltf, buf, name, length, joints):
    nodes = {n["name"]: i for i, n in enumerate(gltf["nodes"])}
    anim = {"name": name, "channels": [], "samplers": []}
    for joint, keys in joints.items():
        if keys[0][0] != 0 or abs(keys[-1][0] - length) > 1e-6:
            sys.exit("walker_clips: clip '%s' joint '%s' must run from 0 to %g s" % (name, joint, length))
        times = buf.add([float(t) for t, _ in keys], "SCALAR", len(keys), minmax=True)
        if isinstance(keys[0][1], list):
            values = [float(c) for _, q in keys for c in (-q[0], -q[1], -q[2], q[3])]
            path, kind = "rotation", "VEC4"
        else:
            values = [c for _, y in keys for c in (0.0, float(y), 0.0)]
            path, kind = "translation", "VEC3"
        out = buf.add(values, kind, len(keys))
        anim["samplers"].append({"input": times, "output": out})
        anim["channels"].append({"sampler": len(anim["samplers"]) - 1,
                                 "target": {"node": nodes[joint], "path": path}})
    gltf["animations"].append(anim)


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "disc/samples/walker.gltf"
    with open(path) as f:
        gltf = json.load(f)
    size = trim(gltf)
    buf = Buffer(gltf)
    del buf.data[size:]
    add_markers(gltf)
    for name, (length, joints) in CLIPS.items():
        add_clip(gltf, buf, name, length, joints)
    buf.store()
    with open(path, "w") as f:
        json.dump(gltf, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
