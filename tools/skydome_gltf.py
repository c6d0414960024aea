#!/usr/bin/env python3
"""Writes the sample city's sky dome: disc/cities/sample/skydome.gltf and its
gradient texture sky_gradient.png.

The dome is a hemisphere of radius 40 round the origin, seen from inside
(its triangles wind counter-clockwise from the centre), with a skirt down
to 15 degrees under the horizon so that no gap shows at the horizon, and a
haze-coloured apron from there down to 75 degrees under it, so that a camera
high over the city's edge sees haze, not the void. Its V runs from the
zenith (top of the image) to the skirt's rim (bottom; the apron keeps it); the
texture fades from deep blue overhead to a pale haze at the horizon. The
normals point inward. Run it again after a change and commit both files:

    python3 tools/skydome_gltf.py [OUTPUT_FOLDER]

Only the standard library is used.
"""

import base64
import json
import math
import os
import struct
import sys
import zlib

RADIUS = 40.0
SEGMENTS = 24  # around
RINGS = 9  # from the skirt's rim up to the ring under the zenith
LOWEST = -15.0  # degrees: the skirt's rim
APRON = -75.0  # degrees: the apron's rim, under the skirt
IMAGE_W, IMAGE_H = 8, 64

# The gradient's stops: (V from the zenith, RGB).
STOPS = [
    (0.0, (36, 74, 156)),
    (0.5, (66, 120, 208)),
    (0.8, (146, 186, 234)),
    (0.86, (204, 218, 232)),
    (1.0, (150, 160, 170)),
]


def elevation_v(elev):
    """V of an elevation in degrees: 0 at the zenith, 1 at the rim."""
    return (90.0 - elev) / (90.0 - LOWEST)


def gradient(v):
    for (v0, c0), (v1, c1) in zip(STOPS, STOPS[1:]):
        if v <= v1:
            t = 0.0 if v1 == v0 else (v - v0) / (v1 - v0)
            return tuple(round(a + (b - a) * max(0.0, min(1.0, t))) for a, b in zip(c0, c1))
    return STOPS[-1][1]


def png(width, height, rows):
    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def dome():
    positions, normals, uvs, indices = [], [], [], []
    # Rings from the rim up; each ring repeats its first vertex at u = 1.
    elevations = [APRON] + [LOWEST + (90.0 - LOWEST) * r / RINGS for r in range(RINGS)]
    for elev in elevations:
        e = math.radians(elev)
        for s in range(SEGMENTS + 1):
            a = 2.0 * math.pi * s / SEGMENTS
            d = (math.cos(e) * math.cos(a), math.sin(e), math.cos(e) * math.sin(a))
            positions.append([RADIUS * c for c in d])
            normals.append([-c for c in d])
            uvs.append([s / SEGMENTS, min(1.0, elevation_v(elev))])
    top = len(positions)
    positions.append([0.0, RADIUS, 0.0])
    normals.append([0.0, -1.0, 0.0])
    uvs.append([0.5, 0.0])
    row = SEGMENTS + 1
    for r in range(len(elevations) - 1):
        for s in range(SEGMENTS):
            a, b = r * row + s, r * row + s + 1
            c, d = a + row, b + row
            # Counter-clockwise seen from the centre.
            indices += [a, b, c, b, d, c]
    last = (len(elevations) - 1) * row
    for s in range(SEGMENTS):
        indices += [last + s, last + s + 1, top]
    return positions, normals, uvs, indices


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "disc", "cities", "sample")
    positions, normals, uvs, indices = dome()
    blobs = [
        b"".join(struct.pack("<3f", *p) for p in positions),
        b"".join(struct.pack("<3f", *n) for n in normals),
        b"".join(struct.pack("<2f", *t) for t in uvs),
        b"".join(struct.pack("<H", i) for i in indices),
    ]
    views, offset = [], 0
    for blob in blobs:
        views.append({"buffer": 0, "byteOffset": offset, "byteLength": len(blob)})
        offset += len(blob)
    views[3]["target"] = 34963
    data = b"".join(blobs)
    n = len(positions)
    gltf = {
        "asset": {"version": "2.0", "generator": "tools/skydome_gltf.py"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"name": "skydome", "mesh": 0}],
        "meshes": [
            {
                "name": "skydome",
                "primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2}, "indices": 3, "material": 0}],
            }
        ],
        "materials": [
            {
                "name": "sky",
                "doubleSided": True,
                "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}},
            }
        ],
        "samplers": [{"wrapS": 33071, "wrapT": 33071}],  # CLAMP_TO_EDGE: the gradient must not wrap
        "textures": [{"source": 0, "sampler": 0}],
        "images": [{"uri": "sky_gradient.png"}],
        "accessors": [
            {
                "bufferView": 0,
                "componentType": 5126,
                "count": n,
                "type": "VEC3",
                "min": [min(p[i] for p in positions) for i in range(3)],
                "max": [max(p[i] for p in positions) for i in range(3)],
            },
            {"bufferView": 1, "componentType": 5126, "count": n, "type": "VEC3"},
            {"bufferView": 2, "componentType": 5126, "count": n, "type": "VEC2"},
            {"bufferView": 3, "componentType": 5123, "count": len(indices), "type": "SCALAR"},
        ],
        "bufferViews": views,
        "buffers": [
            {
                "byteLength": len(data),
                "uri": "data:application/octet-stream;base64," + base64.b64encode(data).decode("ascii"),
            }
        ],
    }
    with open(os.path.join(out, "skydome.gltf"), "w") as f:
        json.dump(gltf, f, indent=1)
        f.write("\n")
    rows = []
    for y in range(IMAGE_H):
        r, g, b = gradient((y + 0.5) / IMAGE_H)
        rows.append([r, g, b, 255] * IMAGE_W)
    with open(os.path.join(out, "sky_gradient.png"), "wb") as f:
        f.write(png(IMAGE_W, IMAGE_H, rows))


if __name__ == "__main__":
    main()
