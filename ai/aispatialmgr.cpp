// AiSpatialMgr: lists, grid, distance classes and the frame (see
// aispatialmgr.h). The spawn requests are in aispawnrequest.cpp.

#include "ai/aispatialmgr.h"

#include <cmath>
#include <new>
#include <type_traits>

#include "ai/aiavoid.h"
#include "ai/aiclassdesc.h"
#include "ai/ainpc.h"
#include "character/personsim.h"
#include "core/brixheap.h"
#include "core/brixvect.h"
#include "core/debugassert.h"
#include "core/hashfixed.h"
#include "gfx/rendermgr.h"
#include "gfx/scene.h"
#include "host/os.h"
#include "player/cutsceneingamemgr.h"
#include "player/player.h"
#include "player/playermgr.h"
#include "script/dscriptmgr.h"

// Carries pooled agents through their life: taken from the free list, moved between the active,
// frozen and fading lists, and handed back. UpdateInt drives a frame in a fixed order: shift the
// look-ahead point and distance table, refresh the grid, sort agents between lists, compute
// avoidance, update agents, then serve at most one removal or spawn request. Agents leave the
// three lists for the free list through Drop, so removal, reclaiming and flushing share its
// bookkeeping. The position queries read the same grid through Gather, so their answers are as
// fresh as the last filing.
AiSpatialMgr* AiSpatialMgr::spAiSpatialMgr = nullptr;
HashFixed* AiSpatialMgr::mpHashGrid = nullptr;
// Doubles as the mark that the script globals are set: Build skips them while this is filled, and
// Destroy empties it so that the next manager sets them again.
HostScriptFunctionRef AiSpatialMgr_pClassTable;

namespace {

// clang-format off
// Initial cell distances; entries 0 to 8 are not used. Each frame entries 9
// to 19 become their initial value plus the look-ahead shift N.
constexpr s8 kThresholds[AiSpatialMgr::NUM_THRESHOLDS] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0,
    12, 16, 20,    // drop distance of priorities 1, 2, 3
    6, 10, 14,     // freeze distance of priorities 1, 2, 3
    0,             // N itself
    2, 5, 10, 15,  // detail levels 0 to 3
};
// clang-format on
constexpr int kDropEntry = 9;
// Indexed as entry + priority - 1, so priority 2 freezes at entry 13. Priorities outside 1 to 3
// must not reach this arithmetic.
constexpr int kFreezeEntry = 12;
constexpr int kShiftEntry = 15;
constexpr int kLodEntry = 16;

// One cell is 8 units: 1 / 8 = 0.125.
constexpr float kCellScale = 0.125f;
constexpr float kLookAheadDistance = 40.0f;
constexpr float kLookAheadSpeed = 20.0f;
// With the largest initial distance of 20, a shift of 5 gives 25, which is exactly FAR_LIMIT. A
// larger shift would be cut off there for priority 3.
constexpr int kMaxShift = 5;
constexpr float kMinTravelSpeed = 0.1f;
constexpr float kDeferredUnseenTime = 2.0f;
constexpr float kDropHeight = -1000.0f;
constexpr float kPhysicalClearRadius = 0.6f;
constexpr int kRenderBin = 8;
constexpr int kReclaimActiveScans = 12;
constexpr int kNearReaders = 25;
constexpr int kWideReaders = 50;

// a - b on the ground plane.
V_t FlatSub(const V_t& a, const V_t& b) { return V_t{a.x - b.x, 0.0f, a.z - b.z}; }

// Compares squares to avoid a root. The test is strict, so spheres that just touch do not overlap:
// radii 1 and 2 at distance 3 give 9 < 9, false. Height counts, unlike in the grid.
bool Overlaps(const V_t& a, float ra, const V_t& b, float rb) {
  V_t d;
  V_SubV(&d, &a, &b);
  float r = ra + rb;
  return V_LengthSq(&d) < r * r;
}

// A player is filed in the grid as a reader once its class is one.
template <class P>
AiSpatialReader* AsReader(P* p) {
  // The choice is made at compile time and the branch not taken is never instantiated, so this
  // builds whether or not P derives from AiSpatialReader. That only works inside a template. When
  // P is no reader, callers get null and must cope with it.
  if constexpr (std::is_base_of_v<AiSpatialReader, P>)
    return p;
  else
    return nullptr;
}
AiSpatialReader* PlayerReader(int n) { return AsReader(PlayerMgr::GetPlayer(n)); }

// The flags alone have no effect; they count only while a cutscene plays.
bool InCutscene(const AiNpc* a) {
  return (a->mnFlags & (AiNpc::FLAG_CUTSCENE | AiNpc::FLAG_CUTSCENEFREEZE)) && CutSceneInGameMgr::IsPlaying();
}

// Returns the first matching index, or -1. The index is good only until the list next changes,
// because a removal moves the last entry.
template <class F>
int FindIn(AiNpc* const* list, int count, F match) {
  for (int i = 0; i < count; i++)
    if (match(list[i])) return i;
  return -1;
}

}  // namespace

// ---- Life ----------------------------------------------------------------------

AiSpatialMgr* AiSpatialMgr::Create() {
  if (spAiSpatialMgr) return spAiSpatialMgr;
  AiSpatialMgr* m = new (std::nothrow) AiSpatialMgr;
  if (!m) return nullptr;
  // Published before Build so that Destroy, which works on spAiSpatialMgr, can take down a
  // half-built manager.
  spAiSpatialMgr = m;
  if (!m->Build()) {
    Destroy();
    return nullptr;
  }
  return m;
}

bool AiSpatialMgr::Build() {
  for (int i = 0; i < NUM_THRESHOLDS; i++) maThresholds[i] = kThresholds[i];
  void* block = _Mem_AllocAlign(sizeof(AiNpc) * NUM_AGENTS, 4);
  if (!block) return false;
  mpAgentBlock = static_cast<AiNpc*>(block);
  // The agents are constructed in place in raw memory, so Destroy must call their destructors by
  // hand before freeing the block. The free list is a stack: slot 29 goes in last and is handed
  // out first.
  for (int i = 0; i < NUM_AGENTS; i++) mapFree[mnFree++] = new (&mpAgentBlock[i]) AiNpc((char)i);
  mpHashGrid = HashFixed_New(GRID_BUCKETS, GRID_NODES);
  if (!mpHashGrid) return false;
  // Several readers can stand in one cell and thus share a key. Without duplicates a cell could
  // not hold them together.
  HashFixed_DuplicatesEnable(mpHashGrid);

  // Skipped when no script manager exists; the creation still succeeds then.
  if (!AiSpatialMgr_pClassTable && DScriptMgr::IsCreated()) {
    for (int i = 0; i < 4; i++) {
      VM::VarType v;
      VM::SetNumber(&v, (float)(i + 1));
      VM::SetVar(PRIORITY_GLOBALS[i], &v);
    }
    if (VM::VMObject* t = VM::NewTable(nullptr)) {
      AiSpatialMgr_pClassTable.Set(t);
      VM::SetVarTable(CLASS_GLOBAL, t);
    }
  }
  return true;
}

void AiSpatialMgr::Destroy() {
  AiSpatialMgr* m = spAiSpatialMgr;
  if (!m) return;
  // FlushInt uses the grid, which is still null when Build failed early. In that case no agent has
  // been filed yet, so there is nothing to flush.
  if (mpHashGrid) m->FlushInt();
  if (m->mpAgentBlock) {
    // After the flush every agent is free, or held by a creator that took it
    // and filed nothing: each is destroyed once, in place.
    for (int i = 0; i < NUM_AGENTS; i++) m->mpAgentBlock[i].~AiNpc();
    m->mnFree = 0;
    Mem_Free(m->mpAgentBlock);
  }
  HashFixed_Delete(mpHashGrid);
  mpHashGrid = nullptr;
  AiSpatialMgr_pClassTable.Reset();
  spAiSpatialMgr = nullptr;
  delete m;
}

AiSpatialMgr* AiSpatialMgr::Get() { return spAiSpatialMgr ? spAiSpatialMgr : Create(); }

void AiSpatialMgr::Flush() {
  if (spAiSpatialMgr) spAiSpatialMgr->FlushInt();
}

// Empties each list from its end, so Drop never has to move another entry. Requests are cancelled
// rather than just removed, which resets and frees their agents as well.
void AiSpatialMgr::FlushInt() {
  while (mnActive) Drop(mapActive, &mnActive, mnActive - 1);
  while (mnFrozen) Drop(mapFrozen, &mnFrozen, mnFrozen - 1);
  while (mnFading) Drop(mapFading, &mnFading, mnFading - 1);
  while (mnRequests) AiCreateRequestRemove(mnRequests - 1, 1);
  mnDeferred = 0;
  HashFixed_Flush(mpHashGrid);
  // The readers that stay (obstacles, the players) are out of the grid now:
  // the next update files them again, moving or not.
  for (int i = 0; i < mnReaders; i++) mapReaders[i]->mnFlags &= (u8)~AiSpatialReader::FLAG_INGRID;
  for (int n = 0; n < 2; n++)
    if (AiSpatialReader* r = PlayerReader(n)) r->mnFlags &= (u8)~AiSpatialReader::FLAG_INGRID;
  mnSpare = 0;
  // Frame 0 is even, so the first update after a flush can serve a spawn request, and deferred
  // removals wait for the second.
  mnFrame = 0;
}

void AiSpatialMgr::Update(float dt) {
  // Also protects TrackViewpoint, which divides by dt.
  if (dt == 0.0f) return;
  AiSpatialMgr* m = Get();
  if (!m) return;
  m->mfFrameTime = dt;
  m->UpdateInt();
}

void AiSpatialMgr::Render() {
  if (AiSpatialMgr* m = Get()) RenderObj_AddCB(kRenderBin, 1, RenderCB, m, nullptr);
}

// Frozen agents are not drawn; only the active and fading lists are walked.
void AiSpatialMgr::RenderCB(void* user) {
  AiSpatialMgr* m = static_cast<AiSpatialMgr*>(user);
  for (int i = 0; i < m->mnActive; i++) m->mapActive[i]->Render();
  for (int i = 0; i < m->mnFading; i++) m->mapFading[i]->Render();
}

// ---- Grid ----------------------------------------------------------------------

// Coordinates past the 16-bit cell range (or not numbers) take the edge cell.
static s16 Cell(float v) {
  // Floor, not truncation, keeps cells the same width across zero: 20 gives 2.5 and cell 2, while
  // -0.5 gives -0.0625 and cell -1. Truncation would put both -0.5 and 0.5 in cell 0.
  float c = floorf(v * kCellScale);
  // Written as a negated comparison so that NaN, which fails every comparison, also ends up here
  // instead of in the cast.
  if (!(c >= -32768.0f)) return -32768;
  return c > 32767.0f ? (s16)32767 : (s16)c;
}

void AiSpatialMgr::CellOf(const V_t* pos, s16* cx, s16* cz) {
  *cx = Cell(pos->x);
  *cz = Cell(pos->z);
}

int AiSpatialMgr::ReaderAdd(AiSpatialReader* reader) {
  AiSpatialMgr* m = Get();
  if (!m || !reader) return 0;
  if (m->mnReaders >= MAX_READERS) {
    OSReport("AiSpatialMgr::ReaderAdd - Error, all %d reader slots are taken\n", MAX_READERS);
    return 0;
  }
  m->mapReaders[m->mnReaders++] = reader;
  const V_t* pos = reader->GetPosition();
  // A reader without a position yet is still listed and counts as added. Its flag stays clear, so
  // UpdateInt keeps trying to file it.
  if (!pos) return 1;
  s16 cx, cz;
  CellOf(pos, &cx, &cz);
  reader->mnCellX = cx;
  reader->mnCellZ = cz;
  if (HashFixed_Insert(mpHashGrid, GridKey(cx, cz), reader))
    reader->mnFlags |= AiSpatialReader::FLAG_INGRID;
  else
    OSReport("AiSpatialMgr::ReaderAdd - Error, the AI grid's %u entries are taken\n", GRID_NODES);
  return 1;
}

void AiSpatialMgr::ReaderRemove(AiSpatialReader* reader) {
  AiSpatialMgr* m = spAiSpatialMgr;
  if (!m) return;
  for (int i = 0; i < m->mnReaders; i++) {
    if (m->mapReaders[i] != reader) continue;
    // The last reader takes the freed slot, so the order of the list means nothing.
    m->mapReaders[i] = m->mapReaders[--m->mnReaders];
    m->Unfile(reader);
    return;
  }
}

// Looks under the stored cell, not the current position, because the reader may have moved since
// it was filed. Whoever changes mnCellX or mnCellZ must therefore take the reader out of the grid
// first.
void AiSpatialMgr::Unfile(AiSpatialReader* reader) {
  if (!(reader->mnFlags & AiSpatialReader::FLAG_INGRID)) return;
  if (HashFixed_RemoveSpecific(mpHashGrid, GridKey(reader->mnCellX, reader->mnCellZ), reader))
    reader->mnFlags &= (u8)~AiSpatialReader::FLAG_INGRID;
}

// A reader out of the grid is filed again even in its stored cell: cell
// (-1, -1) is where the "never filed" mark 0xFFFF points.
void AiSpatialMgr::Rehash(AiSpatialReader* reader) {
  if (!mpHashGrid || !reader) return;
  const V_t* pos = reader->GetPosition();
  if (!pos) return;
  s16 cx, cz;
  CellOf(pos, &cx, &cz);
  bool filed = reader->mnFlags & AiSpatialReader::FLAG_INGRID;
  // The common case of a reader that stayed inside its cell costs no grid access.
  if (filed && cx == reader->mnCellX && cz == reader->mnCellZ) return;
  if (filed && HashFixed_RemoveSpecific(mpHashGrid, GridKey(reader->mnCellX, reader->mnCellZ), reader))
    reader->mnFlags &= (u8)~AiSpatialReader::FLAG_INGRID;
  reader->mnCellX = cx;
  reader->mnCellZ = cz;
  // When the insert fails the flag stays clear, so the next Rehash tries again even if the reader
  // has not left the cell.
  if (HashFixed_Insert(mpHashGrid, GridKey(cx, cz), reader))
    reader->mnFlags |= AiSpatialReader::FLAG_INGRID;
  else
    OSReport("AiSpatialMgr::Rehash - Error, the AI grid's %u entries are taken\n", GRID_NODES);
}

// Walks a square of 2r + 1 cells a side: r = 1 covers 9 cells, or 24 by 24 units. Each lookup
// appends behind the earlier finds and gets only the room left. Once out is full the remaining
// cells are not searched, so a result of max may be incomplete. The finds are in cell order, not
// by distance.
int AiSpatialMgr::Gather(const V_t* pos, int r, AiSpatialReader** out, int max) {
  if (!mpHashGrid) return 0;
  s16 cx, cz;
  CellOf(pos, &cx, &cz);
  int n = 0;
  for (int x = -r; x <= r && n < max; x++)
    for (int z = -r; z <= r && n < max; z++)
      n += (int)HashFixed_FindAll(mpHashGrid, GridKey((s16)(cx + x), (s16)(cz + z)), (void**)(out + n), (u32)(max - n));
  return n;
}

// ---- Distances -----------------------------------------------------------------

char AiSpatialMgr::EvalCellDeltas(unsigned short dx, unsigned short dz, char priority, char, char, float) {
  // Before a manager exists the initial distances apply, which equals a shift of 0.
  const s8* t = spAiSpatialMgr ? spAiSpatialMgr->maThresholds : kThresholds;
  // A priority outside 1 to 4 keeps drop and freeze at 0, so such an agent is active only in the
  // look-ahead point's own cell and is dropped elsewhere.
  u32 farLimit = FAR_LIMIT, drop = 0, freeze = 0;
  if (priority >= 1 && priority <= 3) {
    drop = (u32)t[kDropEntry + priority - 1];
    freeze = (u32)t[kFreezeEntry + priority - 1];
  } else if (priority == 4) {
    // No 16-bit distance exceeds 0xFFFF, so priority 4 is active at whatever distance.
    drop = freeze = farLimit = 0xFFFF;
  }
  auto beyond = [&](u32 limit) { return dx > limit || dz > limit; };
  // The drop test comes first because a distance past it is also past the freeze distance. With
  // shift 0, priority 2 has limits 16 and 10: a dx of 12 freezes and 17 drops. With shift 5 the
  // limits are 21 and 15, so 12 stays active.
  char r = beyond(drop) ? CELL_DROP : beyond(freeze) ? CELL_FREEZE : CELL_ACTIVE;
  return beyond(farLimit) ? CELL_DROP : r;
}

// Takes the first level whose limit holds on both axes, so the limits must rise with the level.
// With shift 0, dx = 4 and dz = 1 fail limit 2 and meet 5, giving level 1.
int AiSpatialMgr::EvalCellDeltas2LOD(unsigned short dx, unsigned short dz) {
  const s8* t = spAiSpatialMgr ? spAiSpatialMgr->maThresholds : kThresholds;
  for (int level = 0; level < 4; level++) {
    int limit = t[kLodEntry + level];
    if (dx <= limit && dz <= limit) return level;
  }
  return -1;
}

// The subtraction runs in int, so even the extreme cells -32768 and 32767 give 65535, which still
// fits u16.
void AiSpatialMgr::CellDistance(const V_t* pos, u16* dx, u16* dz) const {
  s16 cx, cz, lx, lz;
  CellOf(pos, &cx, &cz);
  CellOf(&mvLookAhead, &lx, &lz);
  *dx = (u16)abs(cx - lx);
  *dz = (u16)abs(cz - lz);
}

void AiSpatialMgr::DeltaPos2Cam(const V_t* pos, short* dx, short* dz) {
  AiSpatialMgr* m = spAiSpatialMgr;
  u16 x = 0, z = 0;
  if (m) m->CellDistance(pos, &x, &z);
  *dx = (short)x;
  *dz = (short)z;
}

// A missing person counts as not offscreen.
char AiSpatialMgr::EvalAgent(AiNpc* a, u16 dx, u16 dz) const {
  PersonSim* p = a->GetPersonSim();
  return EvalCellDeltas(dx, dz, (char)a->mnPriority, (char)a->mnDistanceClass, (char)(p && p->TstFlag(LO_OFFSCREEN)),
                        a->mfUnseenTime);
}

// ---- Frame ---------------------------------------------------------------------

void AiSpatialMgr::InitCamera() {
  AiSpatialMgr* m = spAiSpatialMgr;
  if (!m) return;
  const V_t* p = PlayerMgr::GetPos(-1);
  V_t at = p ? *p : V_t{0, 0, 0};
  // Setting the three points alike makes the next frame see no earlier travel, so a new starting
  // place does not read as a sudden move.
  m->mvLastView = m->mvViewBefore = m->mvLookAhead = at;
  m->mfForwardSpeed = m->mfDrift = 0.0f;
}

void AiSpatialMgr::TrackViewpoint(float dt) {
  const bool cutscene = CutSceneInGameMgr::IsPlaying();
  const Mtx_t& cam = Meadow_CamToWorldMtx;
  V_t P;
  if (cutscene) {
    P = V_t{cam.m[3][0], cam.m[3][1], cam.m[3][2]};
  } else {
    const V_t* p = PlayerMgr::GetPos(-1);
    P = p ? *p : mvLastView;
  }

  V_t d1 = FlatSub(mvLastView, P), d2 = FlatSub(mvViewBefore, mvLastView);
  // Takes the clearly shorter of the last two steps, so a jump of one frame does not count as
  // travel. After steps of 0.2 and then 10, 0.04 is below 100 - 0.001 and the 0.2 step is used; a
  // frame later the jump is the older step and loses again.
  V_t d = V_LengthSq(&d2) < V_LengthSq(&d1) - 0.001f ? d2 : d1;
  float dLen = V_Norm(&d);
  // Keeps d a unit vector when the view stood still; viewSpeed is 0 then, so the direction has no
  // weight.
  if (dLen == 0.0f) d = V_t{1, 0, 0};
  float viewSpeed = dLen / dt;

  float s;
  V_t m;
  if (cutscene) {
    s = viewSpeed;
    m = d;
  } else {
    const V_t* v0 = PlayerMgr::GetVel(0);
    m = v0 ? V_t{v0->x, 0.0f, v0->z} : V_t{0, 0, 0};
    // A nearly still player is not normalized, which would divide by almost zero. The speed of 0
    // cancels the leftover direction.
    s = V_LengthSq(&m) < 0.001f ? 0.0f : V_Norm(&m);
    if (const V_t* v1 = PlayerMgr::GetPlayer(1) ? PlayerMgr::GetVel(1) : nullptr) {
      m = V_t{v1->x, 0.0f, v1->z};
      if (V_LengthSq(&m) < 0.001f)
        s = 0.0f;
      else
        s = fmaxf(s, V_Norm(&m));
    }
  }

  V_t c{-cam.m[2][0], 0.0f, -cam.m[2][2]};
  // Looking almost straight up or down leaves no usable ground direction. The vector then stays
  // tiny, and so does the forward speed.
  if (V_LengthSq(&c) > 0.00001f) V_Norm(&c);
  const V_t side{cam.m[0][0], cam.m[0][1], cam.m[0][2]};
  // Only the part of the movement along the view counts; moving sideways or backwards gives 0 and
  // thus no look-ahead.
  mfForwardSpeed = fmaxf(V_Dot(&c, &m), 0.0f) * s;
  mfDrift = fabsf(V_Dot(&side, &d)) * viewSpeed;

  V_t L = P;
  int shift = 0;
  // Moving at 10 units a second straight along the view gives k = 10 / 20 = 0.5, so the target
  // lies 40 * 0.5 = 20 units ahead and the shift is (int)2.5 = 2. Priority 1 then drops beyond 14
  // cells instead of 12. From 20 units a second on, both stop growing.
  if (s > kMinTravelSpeed) {
    float k = fminf(mfForwardSpeed / kLookAheadSpeed, 1.0f);
    L = V_t{P.x + c.x * kLookAheadDistance * k, P.y + c.y * kLookAheadDistance * k, P.z + c.z * kLookAheadDistance * k};
    shift = (int)(kMaxShift * k);
  } else {
    mfForwardSpeed = mfDrift = 0.0f;
  }
  // The look-ahead point covers a fraction f of the gap per frame: at dt = 0.02 and a speed of 3
  // or less that is 0.06. The cap of 1 keeps a long frame from overshooting the target.
  float f = fminf(dt * fmaxf(3.0f, s), 1.0f);
  V_t toward;
  V_SubV(&toward, &L, &mvLookAhead);
  V_AddVK(&mvLookAhead, &mvLookAhead, &toward, f);
  // Computed from the initial table and not from the current one, so shifts do not add up over the
  // frames.
  for (int i = kDropEntry; i < NUM_THRESHOLDS; i++) maThresholds[i] = (s8)(kThresholds[i] + shift);
  QS_ASSERT(maThresholds[kShiftEntry] == shift);
  // The older point must be saved before mvLastView is overwritten, or both steps compared above
  // would be the same.
  mvViewBefore = mvLastView;
  mvLastView = P;
}

void AiSpatialMgr::UpdateInt() {
  const float dt = mfFrameTime;
  // While the finish move runs, the look-ahead point and the distances keep their last values.
  if (!RenderMgr_IsFinishMove()) TrackViewpoint(dt);

  // Milliseconds plus one, so the clocks advance even on a frame shorter than a millisecond:
  // 0.0005 s gives 1. Free slots tick too.
  const u32 tick = (u32)(dt * 1000.0f) + 1;
  for (int i = 0; i < NUM_AGENTS; i++) mpAgentBlock[i].mnClock += tick;

  for (int n = 0; n < 2; n++) Rehash(PlayerReader(n));
  // A still reader is re-filed only when it is out of the grid (after a flush).
  for (int i = 0; i < mnReaders; i++) {
    const u8 f = mapReaders[i]->mnFlags;
    if ((f & AiSpatialReader::FLAG_MOVES) || !(f & AiSpatialReader::FLAG_INGRID)) Rehash(mapReaders[i]);
  }

  const bool cutscene = CutSceneInGameMgr::IsPlaying();
  // Runs backwards because a removal moves the last entry into slot i: that entry has already been
  // handled, so none is skipped or handled twice.
  for (int i = mnActive - 1; i >= 0; i--) {
    AiNpc* a = mapActive[i];
    PersonSim* p = a->GetPersonSim();
    Rehash(a);
    // An agent without a position keeps distance 0 and counts as being right at the look-ahead
    // point.
    u16 dx = 0, dz = 0;
    if (const V_t* pos = a->GetPosition()) CellDistance(pos, &dx, &dz);
    a->mnDetailLevel = (s8)EvalCellDeltas2LOD(dx, dz);
    // Tested before the distances, so an agent that died goes to the fading list and is not
    // dropped or frozen first.
    if (p && p->IsDead()) {
      mapFading[mnFading++] = a;
      mapActive[i] = mapActive[--mnActive];
      continue;
    }
    char r = EvalAgent(a, dx, dz);
    // Overrides only the active result, so an agent out of range is still dropped during a
    // cutscene.
    if (r == CELL_ACTIVE && cutscene && InCutscene(a)) r = CELL_FREEZE;
    if (r == CELL_DROP) {
      Drop(mapActive, &mnActive, i);
    } else if (r == CELL_FREEZE) {
      a->Freeze();
      mapFrozen[mnFrozen++] = a;
      mapActive[i] = mapActive[--mnActive];
    } else if (p && a->CanBePhysical() && a->ReadyToCheckPhysical()) {
      bool physical = p->TstFlag(LO_PHYSICAL);
      // Becoming physical needs detail level 0 and free space, so that bodies do not appear inside
      // one another. Being physical ends only when the level rises above 0, whatever stands
      // nearby.
      if (!physical && a->mnDetailLevel == 0 && IsPositionClear(&p->mvPos, kPhysicalClearRadius, 0, 0, nullptr))
        p->SetPhysical(1);
      else if (physical && a->mnDetailLevel > 0)
        p->SetPhysical(0);
    }
  }

  for (int i = mnFrozen - 1; i >= 0; i--) {
    AiNpc* a = mapFrozen[i];
    u16 dx = 0, dz = 0;
    if (const V_t* pos = a->GetPosition()) CellDistance(pos, &dx, &dz);
    // The value -1 matches neither branch below, so a cutscene agent that is already frozen is
    // neither woken nor dropped while the cutscene plays.
    char r = cutscene && InCutscene(a) ? (char)-1 : EvalAgent(a, dx, dz);
    if (r == CELL_ACTIVE) {
      Rehash(a);
      a->UnFreeze();
      // Woken agents join the active list before avoidance and the update loop, so they take part
      // in this same frame.
      mapActive[mnActive++] = a;
      mapFrozen[i] = mapFrozen[--mnFrozen];
    } else if (r == CELL_DROP) {
      Drop(mapFrozen, &mnFrozen, i);
    }
  }

  // Must follow the grid refresh and precede the agent updates, so that the steering of the active
  // agents is worked out before the first of them updates.
  CalculateFlockAdjustVel();

  // An agent's update may run scripts that remove agents: indices past a
  // shortened list are passed over.
  for (int i = mnActive - 1; i >= 0; i--) {
    if (i >= mnActive) continue;
    AiNpc* a = mapActive[i];
    const V_t* pos = a->GetPosition();
    // An agent that has fallen below -1000 is dropped instead of updated.
    if (pos && pos->y < kDropHeight)
      Drop(mapActive, &mnActive, i);
    else
      RunAgent(a, 0, dt);
  }

  for (int i = mnFading - 1; i >= 0; i--) {
    if (i >= mnFading) continue;
    AiNpc* a = mapFading[i];
    PersonSim* p = a->GetPersonSim();
    // A fading agent is kept until its person is fully transparent or gone.
    if (!p || p->GetAlpha() <= 0.0f)
      Drop(mapFading, &mnFading, i);
    else
      RunAgent(a, AiNpc::UPDATE_FADING, dt);
  }

  if (mnFrame & 1) {
    for (int i = 0; i < mnDeferred; i++) {
      AiNpc* a = mapDeferred[i];
      PersonSim* p = a->GetPersonSim();
      // Marked agents that are on screen, or unseen for too short a time, keep their mark and are
      // looked at again two frames later.
      if (!p || !p->TstFlag(LO_OFFSCREEN) || a->mfUnseenTime <= kDeferredUnseenTime) continue;
      mapDeferred[i] = mapDeferred[--mnDeferred];
      AiRemove(a);
      // The loop must end here: one removal per frame is the limit, and slot i now holds another
      // agent.
      break;
    }
  } else if (mnRequests) {
    AiCreateRequestProcess();
  }
  mnFrame++;
}

void AiSpatialMgr::CalculateFlockAdjustVel() {
  AiSpatialMgr* m = spAiSpatialMgr;
  if (!m) return;
  AiSpatialReader* near[AIAVOID_MAX_READERS];
  for (int i = 0; i < m->mnActive; i++) {
    AiNpc* a = m->mapActive[i];
    const V_t* pos = a->GetPosition();
    if (!pos) continue;
    float lookahead = a->mVars.mpClass ? a->mVars.mpClass->lookahead : 2.0f;
    // Gather fills near while the arguments are evaluated, which is complete before AiAvoid_Steer
    // starts. The agent itself is filed in the grid too, so it can be among the readers.
    AiAvoid_Steer(a, &a->mVars, lookahead, near, Gather(pos, 1, near, AIAVOID_MAX_READERS));
  }
}

// ---- Agents --------------------------------------------------------------------

void AiSpatialMgr::RemoveDeferred(AiNpc* agent) {
  int i = FindIn(mapDeferred, mnDeferred, [agent](AiNpc* a) { return a == agent; });
  if (i >= 0) mapDeferred[i] = mapDeferred[--mnDeferred];
}

// The agent leaves its list before it is reset, so the lists are whole
// whatever the reset calls.
void AiSpatialMgr::Drop(AiNpc** list, u8* count, int index) {
  AiNpc* a = list[index];
  // Takes the count by pointer so that the manager's own member shrinks. The index must be below
  // *count.
  list[index] = list[--*count];
  Unfile(a);
  // A mark left behind would later remove whoever takes this slot next.
  RemoveDeferred(a);
  a->Remove();
  mapFree[mnFree++] = a;
}

// Host: an agent that asks for its own removal while it updates (a goal
// function calling ai:destroy()) is dropped once its update has returned:
// its goal manager and its person are still in use until then.
void AiSpatialMgr::RunAgent(AiNpc* a, int mode, float dt) {
  mpRunning = a;
  mbRunningRemoved = false;
  a->Update(mode, dt);
  // Must be cleared before the AiRemove below, which would otherwise see the agent as still
  // running and only set the flag again.
  mpRunning = nullptr;
  if (!mbRunningRemoved) return;
  mbRunningRemoved = false;
  AiRemove(a);
}

// An agent handed out by AiAlloc but not yet filed is neither free nor held, so this is not the
// opposite of HostHolds.
bool AiSpatialMgr::HostIsFree(const AiNpc* agent) const {
  return FindIn(mapFree, mnFree, [agent](AiNpc* a) { return a == agent; }) >= 0;
}

bool AiSpatialMgr::HostHolds(const AiNpc* agent) const {
  auto is = [agent](AiNpc* a) { return a == agent; };
  if (FindIn(mapActive, mnActive, is) >= 0 || FindIn(mapFrozen, mnFrozen, is) >= 0 ||
      FindIn(mapFading, mnFading, is) >= 0)
    return true;
  for (int i = 0; i < mnRequests; i++)
    if (maRequests[i].agent == agent) return true;
  return false;
}

AiNpc* AiSpatialMgr::AiAlloc(int nameId, int priority) {
  AiSpatialMgr* m = spAiSpatialMgr;
  if (!m) return nullptr;
  // Reclaiming puts agents back on the free list, so the second test is what tells whether it
  // worked.
  if (!m->mnFree) TryToReclaimAi(1, (unsigned)priority);
  if (!m->mnFree) return nullptr;
  // From here the agent is in none of the lists. The caller must file it or it stays out of the
  // pool.
  AiNpc* a = m->mapFree[--m->mnFree];
  a->mVars.mnNameId = (u32)nameId;
  if (PersonSim* p = a->GetPersonSim()) p->SetName(nameId);
  return a;
}

// An agent found nowhere is left alone and 1 is still returned, so the result does not tell
// whether something was removed.
int AiSpatialMgr::AiRemove(AiNpc* agent) {
  AiSpatialMgr* m = spAiSpatialMgr;
  if (!m || !agent) return 1;
  if (agent == m->mpRunning) {
    m->mbRunningRemoved = true;
    return 1;
  }
  auto is = [agent](AiNpc* a) { return a == agent; };
  struct {
    AiNpc** list;
    u8* count;
  } lists[] = {{m->mapActive, &m->mnActive}, {m->mapFrozen, &m->mnFrozen}, {m->mapFading, &m->mnFading}};
  for (auto& l : lists) {
    int i = FindIn(l.list, *l.count, is);
    if (i < 0) continue;
    m->Drop(l.list, l.count, i);
    return 1;
  }
  for (int i = 0; i < m->mnRequests; i++) {
    if (m->maRequests[i].agent != agent) continue;
    AiCreateRequestRemove((unsigned)i, 1);
    break;
  }
  return 1;
}

void AiSpatialMgr::AiRemoveRequest(AiNpc* agent) {
  AiSpatialMgr* m = spAiSpatialMgr;
  if (!m || !agent) return;
  if (FindIn(m->mapDeferred, m->mnDeferred, [agent](AiNpc* a) { return a == agent; }) >= 0) return;
  // A free agent has nothing to remove; marking it would remove whoever
  // takes it next.
  if (!m->HostHolds(agent)) {
    OSReport("AiSpatialMgr::AiRemoveRequest - Error, the agent (slot %d) is free, nothing to remove\n",
             (int)agent->mVars.mnSlot);
    return;
  }
  // Repeated marks are turned away above, so the list holds an agent at most once and has room for
  // the whole pool.
  if (m->mnDeferred < NUM_AGENTS) m->mapDeferred[m->mnDeferred++] = agent;
}

// Fading and queued agents are not searched, so a dead agent's name stops being found as soon as
// it starts to fade.
AiNpc* AiSpatialMgr::FindAi(int nameId) {
  AiSpatialMgr* m = spAiSpatialMgr;
  if (!m) return nullptr;
  auto named = [nameId](AiNpc* a) { return a->mVars.mnNameId == (u32)nameId; };
  int i = FindIn(m->mapActive, m->mnActive, named);
  if (i >= 0) return m->mapActive[i];
  i = FindIn(m->mapFrozen, m->mnFrozen, named);
  return i >= 0 ? m->mapFrozen[i] : nullptr;
}

int AiSpatialMgr::TryToReclaimAi(int count, unsigned int maxPriority) {
  AiSpatialMgr* m = spAiSpatialMgr;
  if (!m || count <= 0) return 0;
  int freed = 0;
  // One scan: every matching agent of the list is taken; the entry moved into
  // a freed slot waits for the next scan. True once count are freed.
  auto scan = [&](AiNpc** list, u8* n, unsigned level, bool onlyUnseen, bool viaRemove) {
    for (int i = 0; i < *n; i++) {
      AiNpc* a = list[i];
      // Its goal scripts may be what asked for a new agent, so the agent whose update is in
      // progress must not be taken from under them.
      if (a->mnPriority != level || a == m->mpRunning) continue;  // the updating agent stays
      PersonSim* p = a->GetPersonSim();
      if (onlyUnseen && !(p && p->TstFlag(LO_OFFSCREEN))) continue;
      if (viaRemove)
        AiRemove(a);
      else
        m->Drop(list, n, i);
      if (++freed >= count) return true;
    }
    return false;
  };
  // The cap bounds the level loop: a negative priority passed through AiAlloc becomes a huge
  // unsigned number. With 0 nothing is reclaimed.
  unsigned top = maxPriority < 255 ? maxPriority : 255;
  // The first pass takes what the player will not miss: frozen agents, then unseen fading and
  // active ones, level by level. Only the second pass takes fading and active agents in view.
  for (int pass = 0; pass < 2; pass++) {
    bool first = pass == 0;
    for (unsigned level = 1; level <= top; level++) {
      if (first && scan(m->mapFrozen, &m->mnFrozen, level, false, false)) return freed;
      if (scan(m->mapFading, &m->mnFading, level, first, false)) return freed;
      // A scan passes over entries moved into freed slots, so it is repeated. If all 30 active
      // agents match, successive scans leave 15, 7, 3, 1 and 0.
      for (int k = 0; k < kReclaimActiveScans; k++)
        if (scan(m->mapActive, &m->mnActive, level, first, true)) return freed;
    }
  }
  return freed;
}

// ---- Position queries ----------------------------------------------------------

int AiSpatialMgr::IsPositionClear(const V_t* pos, float radius, int ignorePlayers, unsigned int skipFlags,
                                  hkpSimpleShapePhantom* phantom) {
  // Without a manager nothing is filed, so the position counts as clear. The other enemy query
  // answers the same way.
  if (!Get()) return 1;
  AiSpatialReader* near[kNearReaders];
  int n = Gather(pos, 1, near, kNearReaders);
  AiSpatialReader* players[2] = {PlayerReader(0), PlayerReader(1)};
  bool phantomTested = false;
  for (int i = 0; i < n; i++) {
    AiSpatialReader* r = near[i];
    if (ignorePlayers && (r == players[0] || r == players[1])) continue;
    if (r->mnFlags & skipFlags) continue;
    const V_t* at = r->GetPosition();
    // Compares addresses, not coordinates: a caller that passes the pointer a reader's GetPosition
    // returns leaves that reader out. A copy of the position would let the reader block itself.
    if (!at || at == pos) continue;
    if (Overlaps(*at, r->GetRadius(), *pos, radius)) return 0;
    if (phantom && !phantomTested) {
      // The phantom's answer does not depend on the reader, so it is asked at most once per call,
      // after a nearby reader has passed the filters.
      phantomTested = true;
      hkpAllCdPointCollector points;
      phantom->getClosestPoints(points);
      if (points.hasHit()) return 0;
    }
  }
  return 1;
}

int AiSpatialMgr::IsPositionClearOfEnemies(const V_t* pos, float radius, unsigned int factionMask) {
  if (!Get()) return 1;
  AiSpatialReader* near[kWideReaders];
  // The scan covers at most AI_MAX_ENEMY_SCAN_CELLS cells each way (a script
  // radius may be anything, NaN included).
  const float cells = radius * kCellScale;
  // Radius 20 gives 2.5 and so 2 cells each way, 25 in all. The range is checked before the cast
  // because converting NaN or a huge float to int is undefined.
  const int r = cells >= 0.0f ? (cells < (float)AI_MAX_ENEMY_SCAN_CELLS ? (int)cells : AI_MAX_ENEMY_SCAN_CELLS) : 0;
  int n = Gather(pos, r, near, kWideReaders);
  for (int i = 0; i < n; i++) {
    // Must come before the cast: players and obstacles share the grid and are not AiNpc objects.
    if (near[i]->mnType != AiSpatialReader::SPATIALREADER_AI) continue;
    AiNpc* a = static_cast<AiNpc*>(near[i]);
    const V_t* at = a->GetPosition();
    const AiClassDesc* cls = a->mVars.mpClass;
    PersonSim* p = a->GetPersonSim();
    // Only living agents whose class names one of the given factions as an enemy can block the
    // position.
    if (!at || at == pos || !cls || !(cls->enemyFactions & factionMask) || !p || p->IsDead()) continue;
    if (Overlaps(*at, a->GetRadius(), *pos, radius)) return 0;
  }
  return 1;
}

int AiSpatialMgr::IsReaderInsideType(AiSpatialReader* reader, AiSpatialReader::SPATIALREADER_TYPES type) {
  if (!Get() || !reader) return 0;
  const V_t* pos = reader->GetPosition();
  // A reader without a position is inside nothing.
  if (!pos) return 0;
  AiSpatialReader* near[kWideReaders];
  int n = Gather(pos, 1, near, kWideReaders);
  for (int i = 0; i < n; i++) {
    AiSpatialReader* r = near[i];
    const V_t* at = r->GetPosition();
    if (r->mnType == type && at && Overlaps(*at, r->GetRadius(), *pos, reader->GetRadius())) return 1;
  }
  return 0;
}
