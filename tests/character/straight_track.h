// A straight spline track image for path tests: from a to b over end ticks
// (a second by default), loaded in place; the value moves linearly with the
// time and the spline normal stays n.
#pragma once

#include "gfx/animkeys.h"
#include "gfx/animtrack.h"
#include "tools/bakelib/animwriter.h"

struct StraightTrack {
  StraightTrack(const V_t& a, const V_t& b, const V_t& n, float end = 4800.0f) {
    const V_t d{b.x - a.x, b.y - a.y, b.z - a.z};
    const V_t c1{a.x + d.x / 3, a.y + d.y / 3, a.z + d.z / 3},
        c2{a.x + 2 * d.x / 3, a.y + 2 * d.y / 3, a.z + 2 * d.z / 3};
    bytes = AnimWriter::Track(ANIMKEY_SPLV, 13, 0,
                              {AnimWriter::SplVN(0, a, a, c1, n), AnimWriter::SplVN(end, b, c2, b, n)});
    track = AnimTrack_Load(bytes.data(), (u32)bytes.size());
  }
  bake::Bytes bytes;
  AnimTrack* track;
};
