// RainMgr (see rainmgr.h). Streak k of the ring is (re)spawned at time
// k / "maxpersec" within the cycle; its age is how long ago that was, so
// the ring is drawn without storing a per-streak clock.

#include "gameplay/rainmgr.h"
#include "components/namedrecords.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "components/datacaps.h"
#include "components/descmgr.h"
#include "core/brixheap.h"
#include "core/brixrand.h"
#include "core/brixvect.h"
#include "core/citymgr.h"
#include "core/memdelay.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/matrix.h"
#include "gfx/rendermgr.h"
#include "gfx/scene.h"
#include "gfx/texobj.h"
#include "host/os.h"
#include "player/playermgr.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/scriptclass.h"

// Simulates and draws rain around the viewer from a tuning record copied at construction. An
// update respawns the streaks whose turn has come, expires splashes, moves the fade and advances a
// clock that wraps once per cycle. Rendering only queues a callback, which derives positions from
// that clock and the streak's start, so the update must have run first. Splashes are born while
// drawing, when a streak drops below the plane height, and die in a later update. Script natives
// act on the single manager, and restart or change replace it with a fresh one.
RainMgr* RainMgr::mpMgr = nullptr;
VM::VMObject* RainMgr_pClassTable = nullptr;

namespace {

constexpr Align_t kAlign32 = 5;
// Streaks and splashes are capped in components/datacaps.h.
constexpr s32 kMaxRecords = RAIN_MAX_DROPS > RAIN_MAX_SPLASHES ? RAIN_MAX_DROPS : RAIN_MAX_SPLASHES;
constexpr const char* kNoManager = "Error: RainMgr doesn't exist!";

// Callers turn the 0 to 100 result into a factor with 0.02 * (r - 50), which spans -1 to 1 in
// steps of 0.02.
f32 Rand101() { return (f32)(rand() % 101); }

// Buffer of n records of size bytes, zeroed; null for n <= 0 or no memory.
void* NewBuffer(s32 n, u32 size) {
  // The upper cap keeps n * size from wrapping in 32 bits, so the allocation and the memset agree
  // on the length.
  if (n <= 0 || n > kMaxRecords) return nullptr;
  void* p = _Mem_AllocAlign((u32)n * size, kAlign32);
  if (p) memset(p, 0, (u32)n * size);
  return p;
}

// One textured quad around p, spanned by +-a and +-b, inside glBegin(GL_QUADS).
void Quad(const V_t& p, const V_t& a, const V_t& b) {
  // Corners run around the quad: a is the half extent across the texture, b the half extent along
  // it, with texture row 1 at the -b edge and row 0 at the +b edge.
  glTexCoord2f(0, 1);
  glVertex3f(p.x - a.x - b.x, p.y - a.y - b.y, p.z - a.z - b.z);
  glTexCoord2f(1, 1);
  glVertex3f(p.x + a.x - b.x, p.y + a.y - b.y, p.z + a.z - b.z);
  glTexCoord2f(1, 0);
  glVertex3f(p.x + a.x + b.x, p.y + a.y + b.y, p.z + a.z + b.z);
  glTexCoord2f(0, 0);
  glVertex3f(p.x - a.x + b.x, p.y - a.y + b.y, p.z - a.z + b.z);
}

// The manager, or null after reporting that there is none.
RainMgr* MgrOrReport() {
  if (!RainMgr::mpMgr) VM::Error("%s", kNoManager);
  return RainMgr::mpMgr;
}

namespace {

const ScriptClassRow kRainmgrClassRows[] = {
    {"enable",     nullptr, 1,  RainMgr::DEnable},
    {"disable",    nullptr, 1,  RainMgr::DDisable},
    {"restart",    nullptr, 1,  RainMgr::DRestart},
    {"change",     nullptr, 2,  RainMgr::DChange},
    {"turnon",     nullptr, 1,  RainMgr::DTurnOn},
    {"turnoff",    nullptr, 1,  RainMgr::DTurnOff},
    {"israincell", nullptr, 1,  RainMgr::DIsRainCell},
    {"israining",  nullptr, 1,  RainMgr::DIsRaining},
    {"setfog",     nullptr, -1, RainMgr::DSetFog},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kRainmgrClassRowsListed("rainmgr", {kRainmgrClassRows});

}  // namespace

// Runs from the constructor, so each new manager puts a new instance table in the script global,
// even when its descriptor was refused.
void BuildClass() {
  // clang-format off
  // clang-format on
  VM::VMObject* cls = ScriptClass_Build(&RainMgr_pClassTable, "rainmgr", kRainmgrClassRows);
  if (!cls) return;
  if (VM::VMObject* t = VM::NewTable(cls)) VM::SetVarTable(RainMgr::CLASS_GLOBAL, t);
}

// Makes the manager again from descId, keeping the class table.
void Remake(u32 descId) {
  // The id arrives by value, so it outlives the manager it may have been read from. The
  // replacement starts disabled and off with its clock at zero; if the allocation fails, mpMgr
  // ends up null.
  delete RainMgr::mpMgr;
  RainMgr::mpMgr = new (std::nothrow) RainMgr((int)descId);
}

}  // namespace

// ---- Lifetime -------------------------------------------------------------------

void RainMgr::Create(int descId) {
  if (!mpMgr) mpMgr = new (std::nothrow) RainMgr(descId);
}

void RainMgr::Destroy() {
  delete mpMgr;
  mpMgr = nullptr;
  ScriptClass_Release(&RainMgr_pClassTable);
}

RainMgr::RainMgr(int descId)
    : mDesc{}, mpStreaks(nullptr), mpSplashes(nullptr), mSplashCount(0), mDescId((u32)descId), mEnabled(0),
      mFirstCycle(1), mOn(0), mTurnOffPending(0), mDisableWhenFaded(0), mUpdated(0), mTime(0.0f), mFogFactor(FOG_MAX),
      mFogRate(0.0f), mCycleLength(0.0f) {
  // Id 0 skips the lookup and goes straight to the default record, as does an id that isn't found.
  // The record is copied, so later code reads only mDesc.
  const void* d = descId ? DescMgr::FindID(descId, (int)RAINDESC_TYPE) : nullptr;
  if (!d) d = NamedRecord_Find(NamedRecordId::RAIN_DEFAULT);
  if (d) memcpy(&mDesc, d, sizeof mDesc);
  // Counts and the rate beyond their caps would loop without bound or wrap
  // the buffer sizes: refused whole.
  if (!d || mDesc.dropMax <= 0 || mDesc.dropMax > RAIN_MAX_DROPS || mDesc.splashMax > RAIN_MAX_SPLASHES ||
      !(mDesc.maxPerSec > 0.0f) || !(mDesc.maxPerSec <= RAIN_MAX_PER_SEC)) {
    // The rate is tested with negated comparisons so that a NaN is refused too. Leaving mpStreaks
    // null is what keeps Enable from ever enabling this manager.
    OSReport("RainMgr::RainMgr - Error, no usable \"rain\" descriptor 0x%08X: rain stays off\n", (u32)descId);
  } else {
    // Time for the whole ring to be respawned once: 600 streaks at 250 per second give 2.4
    // seconds.
    mCycleLength = (f32)mDesc.dropMax / mDesc.maxPerSec;
    mpStreaks = static_cast<Streak*>(NewBuffer(mDesc.dropMax, sizeof(Streak)));
    // A splashMax of zero or less is accepted and yields no buffer; AddSplash then drops every
    // request and the rain falls without splashes.
    if (mpStreaks) mpSplashes = static_cast<Splash*>(NewBuffer(mDesc.splashMax, sizeof(Splash)));
  }
  BuildClass();
}

RainMgr::~RainMgr() {
  MemDelay_Free(mpStreaks);
  MemDelay_Free(mpSplashes);
}

// ---- Switches -------------------------------------------------------------------

void RainMgr::TurnOn() {
  // Does not touch mEnabled, so nothing is drawn until the manager is enabled as well. A fade-out
  // in progress is reversed from its current factor: turned on again at 0.25, it takes one second
  // to get back to 0.5.
  mOn = 1;
  mDisableWhenFaded = 0;
  if (mFogRate <= 0.0f) mFogRate = FOG_RATE;
}

void RainMgr::TurnOff() {
  // Only starts the fade; mOn stays set until UpdateInternal takes the factor below zero, about 2
  // seconds from 0.5 at 0.25 per second. The fade moves only while the manager is enabled.
  if (mFogRate >= 0.0f) mFogRate = -FOG_RATE;
  RenderMgr_ChooseFogSet(0, 1);
}

void RainMgr::Enable() {
  RainMgr* m = mpMgr;
  if (!m || !m->mpStreaks) return;  // without usable data rain stays disabled
  m->mEnabled = 1;
  m->mDisableWhenFaded = 0;
  // A preceding TurnOffAndDisable left this mark, so enabling also brings the rain back, fading in
  // from wherever the fade-out had got to.
  if (m->mTurnOffPending) {
    m->mOn = 1;
    if (m->mFogRate <= 0.0f) m->mFogRate = FOG_RATE;
    m->mTurnOffPending = 0;
  }
}

void RainMgr::Disable() {
  // Stops at once without a fade. Clock, fade and splashes freeze and carry on from the same
  // values after Enable.
  if (mpMgr) mpMgr->mEnabled = 0;
}

void RainMgr::TurnOffAndDisable() {
  RainMgr* m = mpMgr;
  if (!m || !m->mEnabled) return;
  // The mark outlasts the fade and is cleared by Enable. mDisableWhenFaded only decides what
  // happens when the factor runs out.
  m->mTurnOffPending = 1;
  m->TurnOff();
  m->mDisableWhenFaded = 1;
}

// ---- Update -----------------------------------------------------------------------

void RainMgr::Update(float dt) {
  if (mpMgr && mpMgr->mEnabled) mpMgr->UpdateInternal(dt);
  // Runs after the update and also while disabled, so a switch made by a fade ending or by a
  // direct Disable is reported.
  if (mpMgr) mpMgr->NoteFalling();
}

void RainMgr::NoteFalling() {
  const u32 falling = mEnabled && mOn && mpStreaks ? 1 : 0;
  if (falling == mFalling) return;
  mFalling = falling;
  OSReport("RainMgr: rain %s\n", falling ? "on" : "off");
}

// Gives a streak a random start on a ring around the centre and a random fall direction. A
// horizontal direction is normalised and then scaled to a radius between the two limits: with
// radii 3 and 9, a draw of 5000 out of 10000 gives 6.
void RainMgr::Respawn(Streak* s) {
  V_t h = {0.02f * (Rand101() - 50.0f), 0.0f, 0.02f * (Rand101() - 50.0f)};
  V_NormNew(&h);
  f32 radius = mDesc.innerRadius + (mDesc.outerRadius - mDesc.innerRadius) * 0.0001f * (f32)(rand() % 10001);
  V_Scale(&h, radius);
  // Added after the scaling, so the height does not depend on the radius.
  h.y += mDesc.startHeight;
  s->start = h;
  V_t d;
  // Each axis strays from its base by up to the matching fallDirRand value: 0.05 with 0.09 gives
  // -0.04 to 0.14 before normalising.
  d.z = mDesc.fallDir.z + 0.02f * (Rand101() - 50.0f) * mDesc.fallDirRand.z;
  d.y = mDesc.fallDir.y + 0.02f * (Rand101() - 50.0f) * mDesc.fallDirRand.y;
  d.x = mDesc.fallDir.x + 0.02f * (Rand101() - 50.0f) * mDesc.fallDirRand.x;
  V_NormNew(&d);
  s->dir = d;
  // Lets the new fall make one splash of its own.
  s->splashed = 0;
}

void RainMgr::UpdateInternal(float dt) {
  if (!mpStreaks) return;
  mUpdated = 1;
  // During the first cycle, streaks later in the ring have not spawned yet, and RenderInternal
  // skips them instead of wrapping their age. From the first wrap on, all ages wrap.
  if (mFirstCycle && mTime + dt >= mCycleLength) mFirstCycle = 0;

  // A frame longer than a cycle re-spawns each streak once, not many times.
  // The time stays within one cycle, so only the frame's end can be out of
  // range (a huge or NaN dt): it is tested in double before converting.
  const double from = (double)mTime * mDesc.maxPerSec, to = ((double)mTime + (double)dt) * mDesc.maxPerSec;
  // Times are turned into running streak numbers. A zero, negative or NaN step leaves b equal to
  // a, so nothing respawns.
  s64 a = (s64)from, b = a;
  if (to - from > (double)mDesc.dropMax) {
    b = a + mDesc.dropMax;
  } else if (to > from) {
    b = (s64)to;
  }
  // Number a was handled by an earlier frame, so the loop starts one later. With 600 streaks at
  // 250 per second, going from 2.38 to 2.42 seconds covers 596 to 605, which the modulo turns into
  // 596 to 599 and 0 to 5.
  for (s64 k = a + 1; k <= b; k++) Respawn(&mpStreaks[k % mDesc.dropMax]);

  // The last splash is moved into an expired one's slot, so i stays put there and the moved splash
  // gets its own turn. Order is not kept.
  for (s32 i = 0; i < mSplashCount;) {
    Splash* s = &mpSplashes[i];
    s->life -= dt;
    if (s->life >= 0.0f) {
      i++;
      continue;
    }
    s->pos.y = -1000.0f;
    *s = mpSplashes[--mSplashCount];
  }

  // The factor is the streaks' alpha. Reaching either end stops the rate, which DIsRaining reads
  // as the fade being over; the lower end also switches the rain off, and disables the manager if
  // TurnOffAndDisable asked for it.
  mFogFactor += dt * mFogRate;
  if (mFogRate > 0.0f && mFogFactor > FOG_MAX) {
    mFogFactor = FOG_MAX;
    mFogRate = 0.0f;
  } else if (mFogFactor < 0.0f) {
    mFogFactor = 0.0f;
    mFogRate = 0.0f;
    mOn = 0;
    mEnabled = mDisableWhenFaded ? 0 : 1;
  }

  // Advanced last, because the respawn range above starts from the old time.
  mTime += dt;
  if (mTime >= mCycleLength) mTime = fmodf(mTime, mCycleLength);
  if (!(mTime >= 0.0f && mTime < mCycleLength)) mTime = 0.0f;  // NaN or rounding at the wrap
}

// ---- Render -----------------------------------------------------------------------

void RainMgr::Render() {
  RainMgr* m = mpMgr;
  // The queued entry holds a plain pointer, so the manager must still exist when the bin is drawn.
  // mUpdated holds drawing back until the first update has run.
  if (m && m->mEnabled && m->mOn && m->mUpdated) RenderObj_AddCB(9, 0, RainMgr_RenderCB, m, nullptr);
}

void RainMgr_RenderCB(void* user) {
  if (user) static_cast<RainMgr*>(user)->RenderInternal();
}

void RainMgr::AddSplash(f32 x, f32 z) {
  if (!mpSplashes || mSplashCount >= mDesc.splashMax) return;  // full: dropped until some expire
  Splash* s = &mpSplashes[mSplashCount++];
  V_Set(&s->pos, x, mDesc.planeHeight, z);
  s->life = mDesc.splashLife;
}

void RainMgr::RenderInternal() {
  if (!mpStreaks) return;
  int fog = glIsEnabled(GL_FOG);
  if (fog) glDisable(GL_FOG);
  glDisable(GL_CULL_FACE);
  // Streaks and splashes are blended, so they leave the depth buffer unwritten and do not hide
  // each other.
  glDepthMask(0);
  glEnable(GL_BLEND);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glEnable(GL_TEXTURE_2D);
  glHostBindDataTexture(mDesc.fallTexture, "rain", mDescId);

  // The centre lies ahead of the view; without a city, at the camera.
  V_t centre = Meadow_CamEye;
  if (CityMgrPub* city = CityMgrPub_GetCityMgr())
    V_AddVK(&centre, city->GetCityPos(), city->GetCityFwd(), mDesc.outerRadius);
  V_t w = {0.0f, 0.0f, 0.0f};
  if (const V_t* vel = PlayerMgr::GetVel(0)) {
    // Moves the centre half a second ahead of the player's motion, while w tilts the fall by the
    // same velocity.
    V_AddVK(&centre, &centre, vel, 0.5f);
    V_MulK(&w, vel, 0.03f);
  }
  const f32 c = 0.6f + 0.3f * 0.7143f * V_LengthSq(&w);
  V_t right, up;
  V_Set(&right, Meadow_CamToWorldMtx.m[0][0], Meadow_CamToWorldMtx.m[0][1], Meadow_CamToWorldMtx.m[0][2]);
  V_Set(&up, Meadow_CamToWorldMtx.m[1][0], Meadow_CamToWorldMtx.m[1][1], Meadow_CamToWorldMtx.m[1][2]);

  glColor4f(c, c, c, mFogFactor);
  glPushMatrix();
  glTranslatef(centre.x, centre.y, centre.z);
  glBegin(GL_QUADS);
  for (s32 i = 0; i < mDesc.dropMax; i++) {
    // Streak i spawned at i / maxPerSec. At time 0.5 with rate 250, streak 100 is 0.1 seconds old;
    // streak 500 gives -1.5, which wraps in a 2.4 second cycle to 0.9.
    f32 age = mTime - (f32)i / mDesc.maxPerSec;
    if (age < 0.0f && !mFirstCycle) age += mCycleLength;
    if (age < 0.0f || age > mCycleLength) continue;
    Streak* s = &mpStreaks[i];
    V_t fall;
    V_AddV(&fall, &s->dir, &w);
    V_t p;
    // The default speed is negative and the default direction points up, so the product moves the
    // streak down: from height 15 at 15 per second it reaches height 0 after about one second.
    V_AddVK(&p, &s->start, &fall, mDesc.speed * age);
    // The flag allows one splash per fall, although the streak stays below the plane in later
    // frames.
    if (!s->splashed && p.y < mDesc.planeHeight) {
      AddSplash(centre.x + p.x, centre.z + p.z);
      s->splashed = 1;
    }
    V_t rw, fh;
    V_MulK(&rw, &right, mDesc.dropWidth);
    V_MulK(&fh, &fall, mDesc.dropHeight);
    Quad(p, rw, fh);
  }
  glEnd();
  glPopMatrix();

  // Drawn after glPopMatrix because splash positions are already in world space. In a fade-out
  // from 0.5 they vanish after about 1.2 seconds, before the streaks do.
  if (mSplashCount > 0 && mFogFactor > 0.2f) {
    glForceFixedAlphaEXT(mFogFactor);
    glHostBindDataTexture(mDesc.hitTexture, "rain", mDescId);
    glColor4f(c, c, c, 1.0f);
    V_t rw, uh;
    V_MulK(&rw, &right, mDesc.splashWidth);
    V_MulK(&uh, &up, mDesc.splashHeight);
    glBegin(GL_QUADS);
    for (s32 i = 0; i < mSplashCount; i++) Quad(mpSplashes[i].pos, rw, uh);
    glEnd();
    glForceFixedAlphaEXT(-1.0f);
  }

  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glDisable(GL_ALPHA_TEST);
  glDepthMask(1);
  if (fog) glEnable(GL_FOG);
}

// ---- Script natives ------------------------------------------------------------

void RainMgr::DEnable(int, int resultSlot) {
  if (MgrOrReport()) Enable();
  VM::ReturnNil(resultSlot);
}

void RainMgr::DDisable(int, int resultSlot) {
  if (MgrOrReport()) Disable();
  VM::ReturnNil(resultSlot);
}

void RainMgr::DRestart(int, int resultSlot) {
  if (RainMgr* m = MgrOrReport()) Remake(m->mDescId);
  VM::ReturnNil(resultSlot);
}

void RainMgr::DChange(int nArgs, int resultSlot) {
  // Set first, so that the early returns below also leave a result.
  VM::ReturnNil(resultSlot);
  if (!MgrOrReport()) return;
  ScriptArgs a(nArgs, "RainMgr::DChange");
  const VM::VarType* name = a.Arg(1);
  if (!VM::IsUserdata(name)) return a.Fail(1, nArgs < 2 ? "is missing" : "is not a rain name");
  // The new manager starts disabled and off, so a script has to enable it and turn it on again.
  Remake(name->value);
}

void RainMgr::DTurnOn(int, int resultSlot) {
  if (RainMgr* m = MgrOrReport()) m->TurnOn();
  VM::ReturnNil(resultSlot);
}

void RainMgr::DTurnOff(int, int resultSlot) {
  if (RainMgr* m = MgrOrReport()) m->TurnOff();
  VM::ReturnNil(resultSlot);
}

void RainMgr::DIsRainCell(int, int resultSlot) {
  CityMgrPub* city = CityMgrPub_GetCityMgr();
  VM::ReturnBool(resultSlot, city && city->IsPlayerOutdoor() ? 1 : 0);
}

void RainMgr::DIsRaining(int, int resultSlot) {
  RainMgr* m = mpMgr;
  // False during a fade in either direction, since the rate is nonzero until the factor reaches
  // its end.
  VM::ReturnBool(resultSlot, m && m->mOn && m->mEnabled && m->mFogRate == 0.0f ? 1 : 0);
}

void RainMgr::DSetFog(int nArgs, int resultSlot) {
  // Anything but five numbers turns the scripted fog off.
  const ScriptArgs a(nArgs, "RainMgr::DSetFog");
  // Slot 0 is not one of the five numbers, hence a count of 6. This native needs no manager.
  bool numbers = nArgs == 6;
  for (int i = 1; numbers && i < 6; i++) numbers = VM::IsNumber(a.Arg(i));
  if (numbers) {
    V_t colour = {VM::GetNumber(a.Arg(3)), VM::GetNumber(a.Arg(4)), VM::GetNumber(a.Arg(5))};
    RenderMgr_SetFog(1, VM::GetNumber(a.Arg(1)), VM::GetNumber(a.Arg(2)), &colour);
    RenderMgr_ChooseFogSet(1, 1);
  } else {
    RenderMgr_ChooseFogSet(0, 1);
  }
  VM::ReturnNil(resultSlot);
}

// ---- Descriptor -------------------------------------------------------------------

namespace {

// Must equal the number of entries BuildFields writes, groups included, because the fill has no
// bounds check of its own.
constexpr int kNumFields = 23;
DescriptorEntry gFields[kNumFields];

#define O(field) (u32) offsetof(RainDesc, field)

void BuildFields() {
  DescriptorEntry* f = gFields;
  *f++ = DescEntry_Group("drops", 0);
  *f++ = DescEntry_Int(DESC_CRC, "falltexture", O(fallTexture), 0);
  *f++ = DescEntry_Int(DESC_CRC, "hittexture", O(hitTexture), 0);
  *f++ = DescEntry_Float(DESC_FLOAT, "width", O(dropWidth), 0.025f);
  *f++ = DescEntry_Float(DESC_FLOAT, "height", O(dropHeight), 1.0f);
  *f++ = DescEntry_Int(DESC_INT, "max", O(dropMax), 600);
  *f++ = DescEntry_Float(DESC_FLOAT, "maxpersec", O(maxPerSec), 250.0f);
  *f++ = DescEntry_Float(DESC_FLOAT, "startheight", O(startHeight), 15.0f);
  *f++ = DescEntry_Float(DESC_FLOAT, "alphafactor", O(alphaFactor), 1.0f);
  *f++ = DescEntry_Group("splashes", 0);
  *f++ = DescEntry_Float(DESC_FLOAT, "width", O(splashWidth), 0.125f);
  *f++ = DescEntry_Float(DESC_FLOAT, "height", O(splashHeight), 0.09f);
  *f++ = DescEntry_Float(DESC_FLOAT, "planeheight", O(planeHeight), 0.0f);
  *f++ = DescEntry_Int(DESC_INT, "max", O(splashMax), 40);
  *f++ = DescEntry_Float(DESC_FLOAT, "life", O(splashLife), 0.04f);
  *f++ = DescEntry_Group("falldir", 0);
  *f++ = DescEntry_Vector("dir", O(fallDir), 0.05f, 1.0f, 0.0f);
  *f++ = DescEntry_Float(DESC_FLOAT, "speed", O(speed), -15.0f);
  *f++ = DescEntry_Group("falldir_rand", 0);
  *f++ = DescEntry_Vector("dir", O(fallDirRand), 0.09f, 0.0f, 0.09f);
  *f++ = DescEntry_Group("area", 0);
  *f++ = DescEntry_Float(DESC_FLOAT, "innerradius", O(innerRadius), 3.0f);
  *f++ = DescEntry_Float(DESC_FLOAT, "outerradius", O(outerRadius), 9.0f);
}

#undef O

}  // namespace

bool RainDesc_Register() {
  // The table has to be filled before it is handed over.
  BuildFields();
  return DescMgr::RegisterType((int)RAINDESC_TYPE, "rain", nullptr, nullptr, sizeof(RainDesc), gFields, kNumFields,
                               nullptr);
}
