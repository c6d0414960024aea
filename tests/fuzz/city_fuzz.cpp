// Fuzz target: arbitrary bytes, and patches over good baked records, as a
// ROM instance, a grid definition and a city cell record. A refused record
// is dropped; an accepted one is walked through every reader, which must
// stay inside the record. Never a crash, a leak or a read outside.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "components/componentsettings.h"
#include "core/brixheap.h"
#include "core/citygridcelliterator.h"
#include "core/rominstance.h"
#include "gfx/animctrl2.h"
#include "gfx/animtrack.h"
#include "host/os.h"
#include "tools/bakelib/animwriter.h"
#include "tools/bakelib/citywriter.h"

namespace {

// Runs each input twice through the same reader: first the bytes after the first one as a record
// of their own, then those same bytes as edits to a baked sample. The first byte modulo 3 picks
// both the reader and the sample, so the order ROM instance, grid, cell must be the same in both
// places. Each reader works on a fresh heap copy, walks it only once its check or load has
// accepted it, and frees the copy either way. Values read are added to this sum, which nothing
// tests; it may wrap freely.
u32 gSum = 0;

// The extra byte keeps the request above zero when the record is empty, as with a one-byte input.
// Working on a copy leaves the fuzzer's own buffer unmodified.
void TryRomInstance(const u8* data, u32 size) {
  u8* rec = static_cast<u8*>(_Mem_AllocAlign(size + 1, 5));
  if (!rec) return;
  memcpy(rec, data, size);
  if (RomInstance_Check(rec, size)) {
    RomInstance* inst = reinterpret_cast<RomInstance*>(rec);
    // Comes after the check has accepted the record and before the readers below use it.
    RomInstance_FixLookups(inst);
    AnimStateRom state;
    gSum += (u32)AnimStateRom_InitRomInstance(inst, &state);
    for (int i = 0; i < state.numTracks; i++) gSum += (u32)AnimTrack_NumKeys(state.tracks[i]);
    gSum += RomInstance_MeshName(inst) + RomInstance_IcsName(inst) + RomInstance_Archetype(inst);
    for (u32 i = 0; i < RomInstance_NumChildren(inst); i++) gSum += RomInstance_Child(inst, i);
    // The cell info may be absent, so the pointer is tested before its first and eighth bytes are
    // read.
    if (const u8* c = RomInstance_CellInfo(inst)) gSum += c[0] + c[7];
    for (const ComponentHeader* h = RomInstance_Components(inst); h; h = ComponentHeader_Next(h)) {
      gSum += ComponentHeader_Name(h) + ComponentHeader_DataSize(h);
    }
    // Asks for keys 0 to 31 whether or not the record has them, so misses are exercised as well as
    // hits.
    for (u32 k = 0; k < 32; k++) gSum += RomInstance_FindStreamEntry(inst, k) ? 1 : 0;
  }
  Mem_Free(rec);
}

void TryGrid(const u8* data, u32 size) {
  u8* rec = static_cast<u8*>(_Mem_AllocAlign(size + 1, 5));
  if (!rec) return;
  memcpy(rec, data, size);
  // Only the block is freed below, not the loaded grid, so the grid must not be used after that.
  if (GridDefinition* g = GridDefinition_Load(rec, size)) {
    for (u32 i = 0; i < g->numInstances; i++) gSum += GridDefinition_Slot(g, i)->id;
    for (u32 i = 0; i < g->numBins; i++) gSum += g->bins.get()[i].size;
  }
  Mem_Free(rec);
}

void TryCell(const u8* data, u32 size) {
  u8* rec = static_cast<u8*>(_Mem_AllocAlign(size + 1, 5));
  if (!rec) return;
  memcpy(rec, data, size);
  if (CityGridCell* c = CityGridCell_Load(rec, size)) {
    V_t p{1, 2, 3};
    gSum += CityGridCell_Contains(c, &p);
    for (u32 i = 0; i < c->numNeighbours; i++) gSum += c->neighbours.get()[i];
    for (int l = 0; l < CELL_NUM_LISTS; l++) {
      // The second count of the pair bounds the walk of the load list.
      for (u32 i = 0; i < c->loadCount[l][1]; i++) gSum += c->load[l].get()[i];
      for (u32 i = 0; i < c->freeCount[l]; i++) gSum += c->free[l].get()[i];
    }
    for (u32 i = 0; i < c->numExtra; i++) gSum += c->extra.get()[i];
    for (u32 v = 0; v < c->numViews; v++) {
      const u16* view = CityGridCell_View(c, v);
      // A view starts with its own length: one of two entries has 2 in view[0] and its values in
      // view[1] and view[2].
      for (u32 i = 0; i < view[0]; i++) gSum += view[1 + i];
    }
  }
  Mem_Free(rec);
}

const bake::Bytes& Sample(int kind) {
  // Baked once, on the first call, and shared by later inputs, so a caller must copy a sample
  // before changing it.
  static const bake::Bytes samples[3] = {[] {
                                           bake::RomInstanceDesc d;
                                           d.id = 1;
                                           d.entries = {{0, {0, 5}, {}},
                                                        {20, {2, 7, 8}, {}},
                                                        {19, {3, 4}, {}},
                                                        {14, {}, {0, 0, 0, 1, 0, 0x80, 0, 12, 0, 0, 0, 9}},
                                                        {22,
                                                         {},
                                                         AnimWriter::Track(ANIMKEY_LINQ, 5, 0,
                                                                           {AnimWriter::LinQ(0, {0, 0, 0, 1}),
                                                                            AnimWriter::LinQ(1, {0, 0, 1, 0})})},
                                                        {25, {1}, {}}};
                                           return bake::RomInstanceRecord(d);
                                         }(),
                                         [] {
                                           bake::GridDesc g;
                                           g.instances = {1, 2, 3};
                                           g.bins = {{128, 4}};
                                           return bake::GridRecord(g);
                                         }(),
                                         [] {
                                           bake::CellDesc d;
                                           d.planes = {{1, 0, 0, 1}};
                                           d.neighbours = {2, 3};
                                           d.numPhysNeighbours = 1;
                                           // One load list and one free list are filled and the
                                           // others left empty, so the walk covers both cases.
                                           d.loadDiff[1] = {4};
                                           d.loadFull[1] = {5};
                                           d.freeList[2] = {6};
                                           d.views = {{0, 1}, {2}};
                                           d.extra = {1};
                                           return bake::CellRecord(d);
                                         }()};
  return samples[kind];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    OSHostSetReportEnabled(false);
    return true;
  }();
  (void)once;
  // At least one byte is needed to pick the kind. The upper bound is 65536 bytes, so the narrowing
  // casts below lose nothing.
  if (size < 1 || size > 1 << 16) return 0;
  int kind = data[0] % 3;
  void (*tryOne)(const u8*, u32) = kind == 0 ? TryRomInstance : kind == 1 ? TryGrid : TryCell;
  tryOne(data + 1, (u32)size - 1);
  bake::Bytes patched = Sample(kind);
  // Each edit takes three bytes: a big-endian offset, then a value. One or two bytes left over are
  // ignored.
  for (size_t i = 1; i + 3 <= size; i += 3) {
    // The modulus is one more than the size, so an offset equal to the size can come up and means
    // a resize. With 100 bytes, 01 00 FF gives 256 % 101 = 54 and sets byte 54 to 255, while 00 64
    // 07 gives 100 and cuts the record to 7 bytes.
    size_t at = (data[i] << 8 | data[i + 1]) % (patched.size() + 1);
    if (at == patched.size()) {
      // The result is at most the current size, so a record can shrink but never grow.
      patched.resize(data[i + 2] % (patched.size() + 1));
    } else {
      patched[at] = data[i + 2];
    }
    // An empty record would stay empty under further edits, so the loop ends; the empty record is
    // still tried.
    if (patched.empty()) break;
  }
  tryOne(patched.data(), (u32)patched.size());
  return 0;
}
