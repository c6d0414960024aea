// GX recording: when on, every draw, texture copy, display copy and present
// appends one record of the state that decided it, for tests of the layers
// above. Main thread only.

#include <cstdio>

#include "host/gx_local.h"

namespace {

// Gathers records in one list that grows, in call order, until GXHostClearRecords empties it. Each
// record starts from Base, which copies gGX's values at the call, so setters called later leave it
// as it was. Neither record function tests gGX.recording: the switch is for their callers to
// check. Textures and copy destinations are kept as bare pointers, not as contents.
GXHostRecordList gRecords;

// One FNV-1a step on a whole word instead of a byte: xor, then multiply modulo 2^32. The result
// depends on the order of the words.
void Mix(u32* h, u32 v) { *h = (*h ^ v) * 16777619u; }

GXHostRecord Base(GXHostRecordKind kind) {
  GXHostRecord r = {};
  r.kind = kind;
  r.numStages = gGX.numStages;
  r.numTexGens = gGX.numTexGens;
  r.numChans = gGX.numChans;
  r.blendType = (u8)gGX.blendType, r.blendSrc = (u8)gGX.blendSrc;
  r.blendDst = (u8)gGX.blendDst, r.logicOp = (u8)gGX.logicOp;
  r.zEnable = gGX.zEnable, r.zFunc = (u8)gGX.zFunc, r.zUpdate = gGX.zUpdate;
  r.cull = (u8)gGX.cull;
  r.alphaComp0 = gGX.alphaComp[0], r.alphaRef0 = gGX.alphaRef[0];
  r.fogType = (u8)gGX.fogType;
  return r;
}

}  // namespace

// Equal keys mean, collisions aside, equal settings in the active stages. Register and konst
// colour values, swap tables and the indirect format, bias and wrap are not hashed.
u32 GX_TevKey() {
  u32 h = 2166136261u;
  Mix(&h, gGX.numStages);
  for (u32 i = 0; i < gGX.numStages; i++) {
    const GXTevStageDesc& s = gGX.stages[i];
    Mix(&h, s.coord), Mix(&h, s.map), Mix(&h, s.chan);
    for (u32 k = 0; k < 4; k++) Mix(&h, s.cIn[k]), Mix(&h, s.aIn[k]);
    // The setters' masks keep these fields from overlapping: op 1, bias 2, scale 0, clamp 1, out 3
    // pack to 0x31021.
    Mix(&h, s.cOp | s.cBias << 4 | s.cScale << 8 | s.cClamp << 12 | s.cOut << 16);
    Mix(&h, s.aOp | s.aBias << 4 | s.aScale << 8 | s.aClamp << 12 | s.aOut << 16);
    Mix(&h, s.kcSel | s.kaSel << 8 | s.rasSwap << 16 | s.texSwap << 24);
    // The added 1 keeps an indirect stage with both fields zero apart from a direct one, which
    // hashes 0.
    Mix(&h, s.indirect ? 1 + s.indStage + (s.indMtx << 4) : 0);
  }
  return h;
}

void GX_RecordDraw(u32 prim, u32 fmt, u32 n) {
  GXHostRecord r = Base(GX_REC_DRAW);
  r.prim = (u8)prim;
  r.vtxFmt = (u8)fmt;
  r.nverts = n;
  r.tevKey = GX_TevKey();
  for (u32 i = 0; i < gGX.numStages && i < 16; i++) {
    u32 map = gGX.stages[i].map;
    // Slots go by map, not by stage, so stages sharing a map fill one slot; unused slots stay zero
    // from Base.
    if (map < 8 && gGX.maps[map].loaded) {
      r.textures[map] = gGX.maps[map].obj.image;
      r.texFormats[map] = gGX.maps[map].obj.format;
    }
  }
  gRecords.push_back(r);
}

void GX_RecordCopy(GXHostRecordKind kind, const void* dest, u32 w, u32 h, u32 format) {
  GXHostRecord r = Base(kind);
  r.dest = dest;
  // For copies nverts carries the width; GXHostRecordsText prints it so.
  r.nverts = w;
  r.height = h;
  r.format = format;
  gRecords.push_back(r);
}

void GXHostSetRecording(bool on) { gGX.recording = on; }
const GXHostRecordList& GXHostRecords() { return gRecords; }
void GXHostClearRecords() { gRecords.clear(); }

std::string GXHostRecordsText() {
  std::string out;
  char line[256];
  for (const GXHostRecord& r : gRecords) {
    switch (r.kind) {
      case GX_REC_DRAW:
        snprintf(line, sizeof(line),
                 "draw prim=0x%02X fmt=%u n=%u stages=%u gens=%u chans=%u tev=%08X "
                 "blend=%u/%u/%u/%u z=%u/%u/%u cull=%u alpha=%u/%u\n",
                 r.prim, r.vtxFmt, r.nverts, r.numStages, r.numTexGens, r.numChans, r.tevKey, r.blendType, r.blendSrc,
                 r.blendDst, r.logicOp, r.zEnable, r.zFunc, r.zUpdate, r.cull, r.alphaComp0, r.alphaRef0);
        break;
      case GX_REC_COPY_TEX: snprintf(line, sizeof(line), "copytex %ux%u fmt=%u\n", r.nverts, r.height, r.format); break;
      case GX_REC_COPY_DISP: snprintf(line, sizeof(line), "copydisp %ux%u\n", r.nverts, r.height); break;
      default: snprintf(line, sizeof(line), "present %ux%u\n", r.nverts, r.height); break;
    }
    out += line;
  }
  return out;
}
