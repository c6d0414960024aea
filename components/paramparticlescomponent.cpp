// ParamParticlesComponent, its factory and its script functions (see
// paramparticlescomponent.h).

#include "components/paramparticlescomponent.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "components/datacaps.h"
#include "core/brixfrustum.h"
#include "core/brixheap.h"
#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "core/memdelay.h"
#include "gfx/draw.h"
#include "gfx/effectbuffer.h"
#include "gfx/gl.h"
#include "gfx/matrix.h"
#include "gfx/rendermgr.h"
#include "gfx/scene.h"
#include "gfx/texobj.h"
#include "host/mtx.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/scriptclass.h"

using PPC = ParamParticlesComponent;

// Runs emitters whose particles are evaluated from a shared clock, mTime, rather than stepped.
// Init turns the settings into mPeriod, the layout bits in mState and the slot array, and must
// come before Start, which has nothing to emit without that array. Start, Stop and the two
// messages only change mState and mTime, apart from the first births; Update then fills slots
// through Birth as their turn comes and moves the clock. Drawing and position queries read the
// slots back through IsSlotDrawn, SlotAge and SlotPosition without changing them.
const ComponentStructDescEntry ParamParticlesComponent::aStructDesc[NUM_FIELDS] = {
    {0x462CE4F5, CSD_POSQUAT, 0, 0, nullptr, 0},  // "position"
    {0x8541406C, CSD_INT, 28, 0, nullptr, 0},     // start message
    {0xF7BE9018, CSD_INT, 32, 0, nullptr, 0},     // stop message
    {0x8C1D1043, CSD_INT, 36, 0, nullptr, 0},     // died-out message
    {0x9D762289, CSD_INT, 40, 0, nullptr, 0},     // "max"
    {0xE7965460, CSD_FLOAT, 44, 0, nullptr, 0},   // emission rate
    {0x3DE73088, CSD_FLOAT, 48, 0, nullptr, 0},   // "lifetime"
    {0x0F26FEF6, CSD_FLOAT, 52, 0, nullptr, 0},   // "speed"
    {0x297C98F1, CSD_ANGLE, 56, 0, nullptr, 0},   // spin speed
    {0x7CB5A078, CSD_VECTOR, 60, 0, nullptr, 0},  // velocity spread
    {0xD7943D68, CSD_VECTOR, 72, 0, nullptr, 0},  // "area"
    {0x7A76B57B, CSD_VECTOR, 84, 0, nullptr, 0},  // acceleration
    {0x118A27C7, CSD_FLOAT, 96, 0, nullptr, 0},   // half-width at birth
    {0x9C822A32, CSD_FLOAT, 100, 0, nullptr, 0},  // half-height at birth
    {0x27703ECE, CSD_FLOAT, 104, 0, nullptr, 0},  // half-width growth
    {0xAA78333B, CSD_FLOAT, 108, 0, nullptr, 0},  // half-height growth
    {0x5A6CE323, CSD_INT, 112, 0, nullptr, 0},    // colour key 0
    {0xC365B299, CSD_INT, 116, 0, nullptr, 0},    // colour key 1
    {0xB462820F, CSD_INT, 120, 0, nullptr, 0},    // colour key 2
    {0x2A0617AC, CSD_INT, 124, 0, nullptr, 0},    // colour key 3
    {0x82660D72, CSD_INT, 128, 0, nullptr, 0},    // "texture"
    {0x22944C2A, CSD_INT, 132, 0, nullptr, 0},    // blend keyword
    {0xC806A61B, CSD_BITMASK, 136, PPC::CONTINUOUS, nullptr, 0},
    {0xF66C33F6, CSD_BITMASK, 136, PPC::BILLBOARD, nullptr, 0},  // "billboard"
    {0x3E7E0252, CSD_BITMASK, 136, PPC::ELLIPSOID, nullptr, 0},
    {0xAA9373F5, CSD_BITMASK, 136, PPC::WORLD_SPACE, nullptr, 0},
    {0x348A8C55, CSD_BITMASK, 136, PPC::HEAT_HAZE, nullptr, 0},
    {0x20CD3C8E, CSD_BITMASK, 136, PPC::RENDER_FLAG_2, nullptr, 0},
    {0xD5A4C30A, CSD_BITMASK, 136, PPC::RENDER_FLAG_4, nullptr, 0},
    {0x8DDAF3EE, CSD_BITMASK, 136, PPC::START_AT_CREATION, nullptr, 0},
};

namespace {

// The factory also registers the global script functions once the script
// manager is up.
class ParamParticlesComponentFactory : public ComponentFactoryOf<ParamParticlesComponent> {
 public:
  bool Create() override {
    if (!ComponentFactoryOf::Create()) return false;
    // Registration is skipped when the script manager does not exist yet; the component itself
    // works without its script functions.
    if (DScriptMgr::IsCreated()) ParamParticlesComponent::RegisterZephyrFunctions();
    return true;
  }
};
ParamParticlesComponentFactory gParticlesFactory;

constexpr u32 kBlendNormal = 0x218568E4, kBlendAdditive = 0xE63BC309, kBlendDarken = 0xC7836129;
constexpr u32 kNoDrawBit = 0x80000000u;

const Mtx_t kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// 101 steps from -a to a.
f32 U(f32 a) { return a * 0.02f * (f32)(rand() % 101 - 50); }

// Channel c (0 red .. 3 alpha) of a packed colour, 0..1.
f32 Channel(u32 colour, int c) { return (f32)((colour >> (8 * c)) & 0xFF) / 255.0f; }

PPC* ThisEmitter() { return ScriptClass_This<PPC>(PPC::TYPE); }

}  // namespace

void ParamParticlesComponentFactoryForceLink() {}

ParamParticlesComponent::ParamParticlesComponent(int name, ComponentContainer* owner, const void* defaults)
    : ComponentWith(name, owner, defaults), mLocalMtx(kIdentity) {
  // One of 101 angles from -pi to pi, so emitters with equal settings do not all show the same
  // rotation. It is used only while SPINNING is set.
  mAngle = 3.14159265f * 0.02f * (f32)(rand() % 101 - 50);
}

ParamParticlesComponent::~ParamParticlesComponent() { MemDelay_Free(mpParticles); }

bool ParamParticlesComponent::IsZephyrType(int type) { return type == TYPE || Component::IsZephyrType(type); }

// Both layouts begin with velocity and noDraw, so a Particle16 pointer serves for either; position
// may be reached only when PARTICLE_32 is set. Neither k nor the array is checked here, so callers
// must do that first.
PPC::Particle16* ParamParticlesComponent::Slot(int k) const {
  const size_t stride = (mState & PARTICLE_32) ? sizeof(Particle32) : sizeof(Particle16);
  return reinterpret_cast<Particle16*>(mpParticles + stride * (size_t)k);
}

// Vectors are rows: the local matrix applies first, then the container's, and row 3 of the product
// is the world position. Row 2 is the emission axis, so any scale in it also scales the speed.
// Particles already born keep the velocity that Birth copied.
void ParamParticlesComponent::UpdateMtx() {
  if (!mpOwner) return;
  Mtx_t world;
  PSMTX44Concat(mLocalMtx.m, mpOwner->GetCompMtx()->m, world.m);
  mEmitterPos = Mtx_Row(&world, 3);
  const V_t z = Mtx_Row(&world, 2);
  V_MulK(&mEmitVelocity, &z, mSettings.speed);
}

void ParamParticlesComponent::SetLocalMtx(const Mtx_t* m) {
  mLocalMtx = *m;
  UpdateMtx();
}

// Takes the distance covered in one full period with the whole spread added. With velocity
// (0,0,2), no spread, acceleration (0,0,-1) and T = 2 it is 4 - 2 = 2. It reads mPeriod and
// mEmitVelocity, so Init sets both before calling it.
void ParamParticlesComponent::EstimateRadius() {
  const f32 T = mPeriod;
  V_t v;
  V_AddV(&v, &mEmitVelocity, &mSettings.spread);
  V_Scale(&v, T);
  V_AddVK(&v, &v, &mSettings.acceleration, 0.5f * T * T);
  mRadius = V_Length(&v);
}

bool ParamParticlesComponent::IsBlendKeyword(u32 hash) {
  return hash == kBlendNormal || hash == kBlendAdditive || hash == kBlendDarken;
}

void ParamParticlesComponent::Init() {
  const Settings& s = mSettings;
  // Host: a keyword of no blend draws unblended; said once.
  if (s.blend && !IsBlendKeyword((u32)s.blend)) HostSettingLack("blend", (u32)s.blend, "0x22944C2A");
  Mtx_QV(&mLocalMtx, &s.orientation, &s.position);
  UpdateMtx();
  const bool continuous = (s.flags & CONTINUOUS) != 0;
  // A rate beyond its caps would loop without bound or divide to infinity;
  // every slot is drawn each frame.
  const bool usable =
      s.max > 0 && s.max <= PARTICLES_MAX_SLOTS && s.rate >= PARTICLES_MIN_RATE && s.rate <= PARTICLES_MAX_RATE;
  // The time for all slots to have their turn: 20 slots at rate 10 take 2 seconds. Unusable
  // settings give 0, which avoids dividing by a zero rate.
  const f32 cycle = usable ? (f32)s.max / s.rate : 0.0f;
  // A continuous particle lives exactly one cycle, so its slot falls free just when it is due for
  // rebirth; the lifetime setting counts only for one-shot emitters.
  mPeriod = continuous ? cycle : s.lifetime;
  mState &= (u16) ~(PARTICLE_32 | SPINNING | HAS_SPREAD | HAS_AREA);
  if (!V_isZero(&s.spread)) mState |= HAS_SPREAD;
  if (!V_isZero(&s.area)) mState |= HAS_AREA;
  // A start position has to be stored when it differs per particle (an area) or when the emitter
  // may have moved away since the birth (world space). Otherwise the smaller record is enough.
  if ((mState & HAS_AREA) || (s.flags & WORLD_SPACE)) mState |= PARTICLE_32;
  // Heat haze counts as spinning even at spin speed 0, so its quads still get the random starting
  // angle.
  if ((s.flags & HEAT_HAZE) || s.spinSpeed != 0.0f) mState |= SPINNING;
  if (!usable) {
    OSReport("ParamParticlesComponent: %08x has %d slots at rate %f: no particles\n", (u32)GetName(), s.max,
             (double)s.rate);
  } else if (!mpParticles) {
    const u32 bytes = (u32)s.max * (u32)((mState & PARTICLE_32) ? sizeof(Particle32) : sizeof(Particle16));
    mpParticles = static_cast<u8*>(_Mem_AllocAlign(bytes, 5));
    // If the allocation fails, mpParticles stays null, which Start, Update and the drawing methods
    // treat as an emitter without particles.
    if (mpParticles) memset(mpParticles, 0, bytes);
  }
  EstimateRadius();
  mMotionAllowance = 0.0f;
  mState = (u16)((mState | STOPPING | FINISHED) & ~FRESH_CYCLE);
  // Puts the clock one second past the end of the last particle, so IsDead holds and the first
  // Start can begin at once. With 20 slots at rate 10 and a one-shot lifetime of 3, it is 6
  // against a limit of 5. Update also finds no slot to fill at such a time.
  mTime = 1.0f + mPeriod + cycle;
  mTexture = (u32)s.texture;
}

// Overwrites slot k with a new particle made from the emitter's present velocity and place. A
// spread of 2 on an axis adds a multiple of 0.04 between -2 and 2.
void ParamParticlesComponent::Birth(int k) {
  const Settings& s = mSettings;
  Particle16* p = Slot(k);
  p->velocity = mEmitVelocity;
  if (mState & HAS_SPREAD) {
    const f32 x = U(s.spread.x), y = U(s.spread.y), z = U(s.spread.z);
    V_Add(&p->velocity, &mEmitVelocity, x, y, z);
  }
  p->noDraw &= ~kNoDrawBit;
  // A 16-byte slot ends here; writing a position would run into the next slot.
  if (!(mState & PARTICLE_32)) return;
  V_t pos{0, 0, 0};
  if (mState & HAS_AREA) {
    const f32 x = U(s.area.x), y = U(s.area.y), z = U(s.area.z);
    pos = V_t{x, y, z};
    // Normalising and then scaling by the half-extents puts the start on the surface of the
    // ellipsoid, not inside it: with area (2,1,1), the point (1,0,0) becomes (2,0,0).
    if (s.flags & ELLIPSOID) {
      V_Norm(&pos);
      V_MulV(&pos, &pos, &s.area);
    }
  }
  // Fixes the start in the world at birth, so later movement of the emitter does not drag the
  // particle along.
  if (s.flags & WORLD_SPACE) V_AddV(&pos, &pos, &mEmitterPos);
  reinterpret_cast<Particle32*>(p)->position = pos;
}

// Begins a cycle at time 0. The matrix is refreshed here because the caller gives birth right
// afterwards and Birth reads the emitter's velocity and position.
void ParamParticlesComponent::Restart() {
  mTime = 0.0f;
  mState = (u16)((mState & ~(FINISHED | STOPPING)) | FRESH_CYCLE);
  UpdateMtx();
}

void ParamParticlesComponent::Start() {
  // Arms the died-out message, which Update sends once this emission is over.
  mState |= STARTED;
  if (!mpParticles) return;
  if (!(mSettings.flags & CONTINUOUS)) {
    // A one-shot emitter that still has particles to show ignores a further start.
    if (!IsDead()) return;
    Restart();
    // All slots are filled at once, but slot k has a negative age until k / rate and stays undrawn
    // until then. Slots with a stored position are filled again by Update at their turn, to pick
    // up the emitter's place at that moment.
    for (int k = 0; k < mSettings.max; k++) Birth(k);
    return;
  }
  if ((mState & STOPPING) && !(mState & FINISHED)) {
    // The cycle is still running, so lifting the stop is enough; slots hidden meanwhile show again
    // from their next birth.
    mState &= (u16)~STOPPING;
  } else if (mState & FINISHED) {
    if (IsDead()) {
      Restart();
      // Update begins a new cycle's births at slot 1, so slot 0 needs its own here.
      Birth(0);
    } else {
      // The last particles are still ageing on the current clock, and resetting it now would cut
      // them off; the restart waits for IsDead.
      mState |= RESTART_PENDING;
    }
  }
}

// Only asks for the end: Update hides later births and sets FINISHED when the cycle closes. A
// waiting restart is cancelled. One-shot emitters cannot be stopped and run out by themselves.
void ParamParticlesComponent::Stop() {
  if (!(mSettings.flags & CONTINUOUS)) return;
  mState = (u16)((mState | STOPPING) & ~RESTART_PENDING);
}

bool ParamParticlesComponent::IsOn() const {
  if (!(mSettings.flags & CONTINUOUS)) return false;
  return (!(mState & FINISHED) && !(mState & STOPPING)) || (mState & RESTART_PENDING);
}

// Waits for the last slot's birth time plus a full period, rounded up by one slot interval. A
// continuous emitter of 20 slots at rate 10 has period 2 and is dead past 4; its last slot, born
// at 1.9, ends at 3.9. Without slots the cycle counts as 0.
int ParamParticlesComponent::IsDead() {
  if ((mSettings.flags & CONTINUOUS) && !(mState & FINISHED)) return 0;
  const f32 cycle = mpParticles ? (f32)mSettings.max / mSettings.rate : 0.0f;
  return mTime > mPeriod + cycle ? 1 : 0;
}

void ParamParticlesComponent::Message(int msg) {
  // Zero in a message setting means none, so a zero message must not match it. If start and stop
  // share one number, start wins.
  if (msg == 0) return;
  if (msg == mSettings.startMessage) {
    HostActed();
    Start();
  } else if (msg == mSettings.stopMessage) {
    HostActed();
    Stop();
  }
}

// Births are worked out from the clock before it advances, and the wrap comes last; moving the
// wrap forward would lose the slots due at the end of a cycle.
void ParamParticlesComponent::Update(float dt) {
  Component::Update(dt);
  if (!mpParticles || !mpOwner) return;
  const Settings& s = mSettings;
  const bool continuous = (s.flags & CONTINUOUS) != 0;
  if (mpOwner->IsMovable()) {
    const V_t old = mEmitterPos;
    UpdateMtx();
    if (dt != 0.0f) {
      V_t moved;
      V_SubV(&moved, &old, &mEmitterPos);
      // How far the emitter would travel in one period at its present speed, which Render adds to
      // the culling radius for particles left behind. A move of 0.1 in 0.05 seconds with period 2
      // gives 4. A zero dt keeps the former value.
      mMotionAllowance = V_Length(&moved) * mPeriod / dt;
    }
  }
  // From the end of the first cycle on, a negative age belongs to a particle of the previous lap,
  // and SlotAge may wrap it.
  if ((mState & FRESH_CYCLE) && mTime + dt >= mPeriod) mState &= (u16)~FRESH_CYCLE;
  // One-shot emitters with small records got all they need in Start, so they have no births here.
  if (continuous || (mState & PARTICLE_32)) {
    // Slot numbers in double, so a long run or a huge frame cannot overflow
    // the conversion; at most one pass over the slots per update.
    const double from = (double)mTime * s.rate, to = ((double)mTime + (double)dt) * s.rate;
    const bool inRange = from >= 0.0 && from < 1e9;  // else long past its births
    // Slot i is due when time times rate passes i. At time 0.25, dt 0.2 and rate 10 the range runs
    // from 2.5 to 4.5, so slots 3 and 4 are born. Starting above the truncated value keeps a slot
    // from being born twice.
    const int first = inRange ? (int)from + 1 : 1;
    const int last = inRange && to > from ? (int)std::min(to, from + (double)s.max) : first - 1;
    for (int i = first; i <= last; i++) {
      int k = i;
      // A step across the end of the cycle continues in the next lap: with 20 slots, number 20 is
      // slot 0 and 21 is slot 1.
      if (continuous && k >= s.max) k -= s.max;
      if (k < 0 || k >= s.max) continue;
      Birth(k);
      // While stopping, the slot's old particle has reached its end, so the new one is hidden and
      // the rest live out their time.
      if (continuous && (mState & STOPPING)) Slot(k)->noDraw |= kNoDrawBit;
    }
  }
  mTime += dt;
  if (continuous && !(mState & FINISHED) && mTime >= mPeriod) {
    if (mState & STOPPING) {
      // Set only at the end of a cycle, when each slot's turn has passed and ages no longer need
      // wrapping. The clock then runs on past the period so that IsDead can measure the die-off.
      mState |= FINISHED;
    } else {
      // Subtracting, rather than setting 0, keeps the remainder, so the birth rhythm does not
      // drift with the frame rate.
      mTime -= mPeriod;
    }
  }
  if ((mState & RESTART_PENDING) && IsDead()) {
    mTime = 0.0f;
    mState = (u16)((mState & ~(FINISHED | STOPPING | RESTART_PENDING)) | FRESH_CYCLE);
  }
  if (mState & SPINNING) mAngle += s.spinSpeed * dt;
  if (s.diedOutMessage && (mState & STARTED) && IsDead()) {
    // Cleared before sending, so there is one message per emission, and a start set off by the
    // message keeps its own STARTED bit.
    mState &= (u16)~STARTED;
    mpOwner->SendMsg(s.diedOutMessage, 0);
  }
}

// In a continuous emitter past its first cycle, a slot whose turn is still to come holds last
// lap's particle. With period 2 and rate 10, slot 10 at time 0.5 gives -0.5, wrapped to 1.5. In a
// first cycle or after FINISHED the value stays negative, meaning unborn.
float ParamParticlesComponent::SlotAge(int k) const {
  f32 age = mTime - (f32)k / mSettings.rate;
  if ((mSettings.flags & CONTINUOUS) && !(mState & (FINISHED | FRESH_CYCLE)) && age < 0.0f) age += mPeriod;
  return age;
}

bool ParamParticlesComponent::IsSlotDrawn(int k) const {
  if (!mpParticles || k < 0 || k >= mSettings.max || (Slot(k)->noDraw & kNoDrawBit)) return false;
  const f32 age = SlotAge(k);
  return age >= 0.0f && age <= mPeriod;
}

// Evaluates the path directly: velocity 4 and acceleration -2 along an axis give 4 - 1 = 3 at age
// 1. The slot must exist, so callers ask IsSlotDrawn first.
V_t ParamParticlesComponent::SlotPosition(int k) const {
  const Particle16* p = Slot(k);
  const f32 age = SlotAge(k);
  V_t pos;
  V_MulK(&pos, &p->velocity, age);
  V_AddVK(&pos, &pos, &mSettings.acceleration, 0.5f * age * age);
  if (mState & PARTICLE_32) V_AddV(&pos, &pos, &reinterpret_cast<const Particle32*>(p)->position);
  return pos;
}

int ParamParticlesComponent::GetParticlePositionList(V_t* out, int n) const {
  if (!mpParticles || n <= 0) return 0;
  const f32 band = mPeriod / (f32)n;
  int written = 0;
  for (int j = 0; j < n; j++) {
    for (int k = 0; k < mSettings.max; k++) {
      if (!IsSlotDrawn(k)) continue;
      const f32 age = SlotAge(k);
      // Bands exclude their lower end and include the upper: with period 2 and n = 4, age 0.5 is
      // in the first and 0.6 in the second. An empty band writes nothing, so the output is packed
      // and may hold fewer than n.
      if (age > (f32)j * band && age <= (f32)(j + 1) * band) {
        out[written++] = SlotPosition(k);
        break;
      }
    }
  }
  return written;
}

void ParamParticlesComponent::DrawCB(void* user) { static_cast<PPC*>(user)->RenderInternal(); }

// Pass 0 draws at once; other passes cull and queue DrawCB. The queue entry holds this object's
// pointer and the address of mEmitterPos, so the component must outlive the queued draw.
int ParamParticlesComponent::Render(int pass) {
  if (!mpParticles) return 0;
  if (pass == 0) {
    HostActed();  // drawn now
    RenderInternal();
    return 1;
  }
  Sphere sphere{mEmitterPos, mRadius + mMotionAllowance};
  const int cull = Frustum_x_Sphere(&Meadow_ScreenFrustum, &sphere);
  if (cull) {
    HostActed();  // queued to be drawn
    u16 flags = 0;
    if (mSettings.flags & RENDER_FLAG_2) flags |= 2;
    if (mSettings.flags & RENDER_FLAG_4) flags |= 4;
    RenderObj_AddCB(9, flags, DrawCB, this, &mEmitterPos);
  }
  return cull;
}

void ParamParticlesComponent::RenderInternal() {
  if (!mpParticles || !mpOwner) return;
  const Settings& s = mSettings;
  const bool heat = (s.flags & HEAT_HAZE) != 0;
  const bool world = (s.flags & WORLD_SPACE) != 0;
  glEnable(GL_TEXTURE_2D);
  if (heat) {
    glEffectResetFrameBufferEXT();
    glEffectAcquireFameBufferEXT();
    glTexParameteri(8, GL_TEXTURE_WRAP_S, 0);
    glTexParameteri(8, GL_TEXTURE_WRAP_T, 0);
  } else {
    glBindTexture(8, mTexture);
  }
  const int fog = glIsEnabled(GL_FOG);
  if (fog) glDisable(GL_FOG);

  // Quads take their axes from the camera or the container; the local matrix steers the emission
  // but does not turn the quads.
  Mtx_t orient = (s.flags & BILLBOARD) ? Meadow_CamToWorldMtx : *mpOwner->GetCompMtx();
  if (mState & SPINNING) {
    Mtx_t spin, turned;
    Mtx_EulerZ(&spin, mAngle);
    // The spin comes first in the product, so each quad turns about its own z axis whatever the
    // orientation.
    PSMTX44Concat(spin.m, orient.m, turned.m);
    orient = turned;
  }
  glPushMatrix();
  // World-space positions are already absolute; the others are relative to the emitter and need
  // this shift.
  if (!world) glTranslatef(mEmitterPos.x, mEmitterPos.y, mEmitterPos.z);

  // Blended quads must not write depth, or a nearer one drawn early would hide those behind it.
  // The unblended case below turns depth writes on again.
  glDepthMask(0);
  glEnable(GL_BLEND);
  if ((u32)s.blend == kBlendNormal) {
    glBlendFunc(4, 5);
  } else if ((u32)s.blend == kBlendAdditive) {
    glBlendFunc(4, 1);
  } else if ((u32)s.blend == kBlendDarken) {
    glBlendFunc(0, 3);
  } else {
    glDisable(GL_BLEND);
    glDepthMask(1);
    glEnable(GL_ALPHA_TEST);
  }

  const V_t ax = Mtx_Row(&orient, 0), ay = Mtx_Row(&orient, 1);
  if (heat) {
    glTexEnvi(0, 0, 0);
    wglCopyToEffectBuffer();
    wglSetupIndirectTexturing();
  } else {
    glBegin(GL_QUADS);
  }
  for (int k = 0; k < s.max; k++) {
    if (!IsSlotDrawn(k)) continue;
    const V_t p = SlotPosition(k);
    // The age as a part of the period, within [0, 1] for a drawn slot; an
    // infinite period (and age) gives NaN, taken as 0.
    f32 t = mPeriod > 0.0f ? SlotAge(k) / mPeriod : 0.0f;
    t = t > 0.0f ? std::min(t, 1.0f) : 0.0f;
    V_t rx, ry;
    // Growth is the total gained over the period, not a rate: half-width 0.5 with growth 1.5 is
    // 1.25 at half the period.
    V_MulK(&rx, &ax, s.halfWidth + s.halfWidthGrowth * t);
    V_MulK(&ry, &ay, s.halfHeight + s.halfHeightGrowth * t);
    V_t c[4];
    V_SubV(&c[0], &p, &rx);
    V_SubV(&c[0], &c[0], &ry);
    V_AddV(&c[1], &p, &rx);
    V_SubV(&c[1], &c[1], &ry);
    V_AddV(&c[2], &p, &rx);
    V_AddV(&c[2], &c[2], &ry);
    V_SubV(&c[3], &p, &rx);
    V_AddV(&c[3], &c[3], &ry);
    if (heat) {
      glColor4f(1, 1, 1, 1);
      const f32 corners[12] = {c[0].x, c[0].y, c[0].z, c[1].x, c[1].y, c[1].z,
                               c[2].x, c[2].y, c[2].z, c[3].x, c[3].y, c[3].z};
      glEffectRenderHeatQuadEXT(corners, t);
      continue;
    }
    // Three equal spans join the four keys. At t = 0.5, f is 1.5, halfway between keys 1 and 2; at
    // t = 1, i is 3 and the second index is held at 3, so nothing past the array is read.
    const f32 f = 3.0f * t;
    const int i = std::min((int)std::floor(f), 3);
    const f32 frac = f - (f32)i;
    const u32 k0 = s.colourKeys[i], k1 = s.colourKeys[std::min(i + 1, 3)];
    f32 rgba[4];
    for (int ch = 0; ch < 4; ch++) rgba[ch] = Channel(k0, ch) + (Channel(k1, ch) - Channel(k0, ch)) * frac;
    static const f32 kUV[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int v = 0; v < 4; v++) {
      glColor4fv(rgba);
      glTexCoord2f(kUV[v][0], kUV[v][1]);
      glVertex3f(c[v].x, c[v].y, c[v].z);
    }
  }
  if (heat) {
    wglResetIndirectTexturing();
    glTexEnvi(0, 0, 0);
  } else {
    glEnd();
  }

  glDepthMask(1);
  glDisable(GL_BLEND);
  glBlendFunc(4, 5);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_TEXTURE_2D);
  glPopMatrix();
  if (fog) glEnable(GL_FOG);
}

// A one-shot emitter is saved as off, and loading that does nothing to it, since Stop ignores
// one-shots.
void* ParamParticlesComponent::PersistenceSave(void* p) { return Persist_PutU32(p, IsOn() ? 1 : 0); }

void* ParamParticlesComponent::PersistenceLoad(void* p) {
  u32 on;
  p = Persist_GetU32(p, &on);
  if (on) {
    Start();
  } else {
    Stop();
  }
  // Host: the log shows what a saved game brought back.
  OSReport("ParamParticlesComponent: %08x restored %s\n", (u32)(mpOwner ? mpOwner->GetName() : 0), on ? "on" : "off");
  return p;
}

void ParamParticlesComponent::PersistenceReset() {
  if (mSettings.flags & START_AT_CREATION) {
    Start();
  } else {
    Stop();
  }
}

// ---- Script functions ----------------------------------------------------------------

void ParamParticlesComponent::RegisterZephyrFunctions() {
  DScriptMgr::AddFunction("particles_start", 1, DStart, nullptr);
  DScriptMgr::AddFunction("particles_stop", 1, DStop, nullptr);
  DScriptMgr::AddFunction("particles_setlocalposnormal", 3, DSetLocalPosNormal, nullptr);
  DScriptMgr::AddFunction("particles_settexture", 2, DSetTexture, nullptr);
}

void ParamParticlesComponent::DStart(int, int result) {
  if (PPC* p = ThisEmitter()) p->Start();
  VM::ReturnNil(result);
}

void ParamParticlesComponent::DStop(int, int result) {
  if (PPC* p = ThisEmitter()) p->Stop();
  VM::ReturnNil(result);
}

void ParamParticlesComponent::DSetLocalPosNormal(int nArgs, int result) {
  // The nil result is set first so that every early return below leaves one.
  VM::ReturnNil(result);
  PPC* p = ThisEmitter();
  if (!p) return;
  const ScriptArgs a(nArgs, "ParamParticlesComponent::DSetLocalPosNormal");
  const VM::VMObject* posTable = VM::IsTable(a.Arg(1)) ? VM::GetTable(a.Arg(1)) : nullptr;
  const VM::VMObject* normalTable = VM::IsTable(a.Arg(2)) ? VM::GetTable(a.Arg(2)) : nullptr;
  if (!posTable || !normalTable) {
    VM::Error(
        "ParamParticlesComponent::DSetLocalPosNormal - Error, syntax is 'particles_setlocalposnormal(pos, normal)'\n");
    return;
  }
  V_t pos, n;
  f32 angle;
  DScriptMgr::Table2PosAngle(posTable, &pos, &angle);
  DScriptMgr::Table2PosAngle(normalTable, &n, &angle);
  // This x is perpendicular to the normal but vanishes when the normal lies along y; the second
  // choice covers that case, turning (0,1,0) into (0,0,-1).
  V_t x{n.z, 0.0f, -n.x};
  if (V_Length(&x) <= 0.01f) x = V_t{0.0f, n.z, -n.y};
  V_Norm(&x);
  V_t y;
  V_Cross(&y, &n, &x);
  Mtx_t m = kIdentity;
  for (int c = 0; c < 3; c++) {
    m.m[0][c] = (&x.x)[c];
    m.m[1][c] = (&y.x)[c];
    // The normal goes in at its given length, so one of length 2 doubles the emission speed in
    // UpdateMtx.
    m.m[2][c] = (&n.x)[c];
    m.m[3][c] = (&pos.x)[c];
  }
  p->SetLocalMtx(&m);
}

void ParamParticlesComponent::DSetTexture(int nArgs, int result) {
  VM::ReturnNil(result);
  PPC* p = ThisEmitter();
  if (!p) return;
  const VM::VarType* v = ScriptArgs(nArgs, "ParamParticlesComponent::DSetTexture").Arg(1);
  if (!VM::IsUserdata(v)) {
    VM::Error("ParamParticlesComponent::DSetTexture - Error, syntax is 'particles_settexture('texture')'\n");
    return;
  }
  // The texture belongs to the emitter, so particles already alive change with it at the next
  // draw; a later Init puts the setting's texture back.
  p->SetTexture(v->value);
}
