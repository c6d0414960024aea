// ShockwaveComponent and its factory (see shockwavecomponent.h).

#include "gameplay/shockwavecomponent.h"

#include <cmath>

#include "components/datacaps.h"
#include "components/triggercomponent.h"
#include "core/brixheap.h"
#include "gameplay/gameplayutil.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/matrix.h"
#include "gfx/rendermgr.h"
#include "gfx/texobj.h"
#include "host/os.h"

// clang-format off
const ComponentStructDescEntry ShockwaveComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT,    0, 0, nullptr, 0},  // isactive
    {0x8541406C, CSD_INT,    4, 0, nullptr, 0},  // fire message
    {0xF7BE9018, CSD_INT,    8, 0, nullptr, 0},  // cancel message
    {0x939B68A0, CSD_INT,   12, 0, nullptr, 0},
    {0xCEBCBE02, CSD_INT,   16, 0, nullptr, 0},  // ring count
    {0xE9F8A50E, CSD_INT,   20, 0, nullptr, 0},  // points per ring
    {0x6BAD9811, CSD_FLOAT, 24, 0, nullptr, 0},  // wave height
    {0x700F6884, CSD_FLOAT, 28, 0, nullptr, 0},  // speed
    {0x0B1D7850, CSD_FLOAT, 32, 0, nullptr, 0},  // exponent
    {0x11C8546C, CSD_FLOAT, 36, 0, nullptr, 0},  // damage
    {0xF11B4790, CSD_FLOAT, 40, 0, nullptr, 0},  // start radius
    {0xE060A616, CSD_FLOAT, 44, 0, nullptr, 0},  // end radius
    {0xDC8182FF, CSD_INT,   48, 0, nullptr, 0}}; // texture
// clang-format on

namespace {
ComponentFactoryOf<ShockwaveComponent> gShockwaveCompFact;

constexpr float kTwoPi = 6.2831855f;
// Serves as the lowest cosine that still gives a ring height and as a small margin under the
// damage height.
constexpr float kMinCos = 0.01f;

const Mtx_t kIdentityMtx = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}  // namespace

void ShockwaveComponentFactoryForceLink() {}

ShockwaveComponent::ShockwaveComponent(int name, ComponentContainer* owner, const void* defaults)
    : ComponentWith(name, owner, defaults), mFireMtx(kIdentityMtx) {}

ShockwaveComponent::~ShockwaveComponent() { Release(); }

// Clears the pointers after freeing, so Init and the destructor can both call it without freeing
// twice.
void ShockwaveComponent::Release() {
  Mem_Free(mpRingPhases);
  Mem_Free(mpCirclePoints);
  mpRingPhases = nullptr;
  mpCirclePoints = nullptr;
}

// Can run again: it drops the old arrays and derives everything anew from the settings. The
// trigger is optional, and later calls test for it.
void ShockwaveComponent::Init() {
  mpTrigger = mpOwner ? static_cast<TriggerComponent*>(mpOwner->GetComponentByType(TriggerComponent::TYPE)) : nullptr;
  Gameplay_AddTriggerType(mpOwner, "shockwave", false);
  mAlive = 0;
  Release();
  // No rings, no forward speed or a count beyond its cap: nothing to divide
  // by or to allocate, a wave that never runs.
  const u32 name = (u32)GetName();
  const bool capped =
      DataCap_CheckCount("ShockwaveComponent", name, "ring count", mSettings.numRings, SHOCKWAVE_MAX_RINGS) &&
      DataCap_CheckCount("ShockwaveComponent", name, "points per ring", mSettings.numPoints, SHOCKWAVE_MAX_POINTS);
  // Written as a negated comparison so that a NaN speed is inert too.
  mInert = !capped || mSettings.numRings <= 0 || !(mSettings.speed > 0.0f);
  if (mInert) return;
  const int rings = mSettings.numRings;
  const int points = mSettings.numPoints > 0 ? mSettings.numPoints : 0;
  // With radii 2 and 10, 4 rings and speed 4, the range is 8, the rings stand 2 apart, the wave
  // lasts 2 seconds and the phases are 1.178 apart. The checks above rule out a division by zero.
  mRange = mSettings.endRadius - mSettings.startRadius;
  mRingSpacing = mRange / (float)rings;
  mDuration = mRange / mSettings.speed;
  mPhaseSpacing = PHASE_END / (float)rings;
  mpRingPhases = static_cast<f32*>(_Mem_Alloc((u32)((u64)rings * sizeof(f32))));
  if (points) mpCirclePoints = static_cast<V_t*>(_Mem_Alloc((u32)((u64)points * sizeof(V_t))));
  // A failed allocation makes the wave inert, so later code can index the arrays without testing
  // them. Zero points is allowed: the wave runs but draws nothing.
  if (!mpRingPhases || (points && !mpCirclePoints)) {
    Release();
    mInert = true;
    return;
  }
  for (int i = 0; i < rings; i++) mpRingPhases[i] = 0.0f;
  for (int i = 0; i < points; i++) {
    // Stores a unit circle in the ground plane, to be scaled by each ring's radius when drawn.
    // With 4 points the angles are 0, 90, 180 and 270 degrees.
    const float a = kTwoPi * (float)i / (float)points;
    mpCirclePoints[i] = V_t{cosf(a), 0.0f, sinf(a)};
  }
}

void ShockwaveComponent::Message(int msg) {
  if (msg == 0) return;
  // If both settings hold the same message, fire wins.
  if ((u32)msg == mSettings.fireMsg) {
    HostActed();
    FireShockwave();
  } else if ((u32)msg == mSettings.cancelMsg) {
    HostActed();
    CancelShockwave();
  }
}

// Also restarts a wave that is already running, since phases, time and radius are all set back.
void ShockwaveComponent::FireShockwave() {
  if (mInert) return;
  if (mpTrigger) mpTrigger->Message((int)MSG_START);
  // Negative phases delay the outer rings. With a spacing of 1.178 they start at 0, -1.178, -2.356
  // and -3.534.
  for (int i = 0; i < mSettings.numRings; i++) mpRingPhases[i] = -(mPhaseSpacing * (float)i);
  // The drawn rings stay where the wave was fired, while InDamageRegion measures from the
  // container's current position.
  if (mpOwner) mFireMtx = *mpOwner->GetMtx();
  if (mpTrigger) mpTrigger->TurnOn();
  mElapsed = 0.0f;
  mRadius = mSettings.startRadius;
  mAlive = 1;
  OSReport("ShockwaveComponent: %08x fired at radius %g\n", (u32)(mpOwner ? mpOwner->GetName() : 0), mRadius);
}

void ShockwaveComponent::ShrinkTrigger() {
  mRadius = 0.0f;
  if (!mpTrigger) return;
  mpTrigger->SetRadius(0.0f);
  mpTrigger->TurnOff();
}

// Acts even when no wave is running. The stop message is sent only here; a wave that runs its
// course just shrinks the trigger.
void ShockwaveComponent::CancelShockwave() {
  if (mpTrigger) mpTrigger->Message((int)MSG_STOP);
  ShrinkTrigger();
  mAlive = 0;
}

void ShockwaveComponent::Update(float dt) {
  Component::Update(dt);
  if (!mAlive) return;
  mElapsed += dt;
  mRadius += dt * mSettings.speed;
  if (mpTrigger) mpTrigger->SetRadius(mRadius);
  // The radius has already grown by this frame's step, so the last value can pass the end radius
  // slightly. An end radius below the start gives a negative duration, which ends the wave on its
  // first Update.
  if (mElapsed < mDuration) {
    for (int i = 0; i < mSettings.numRings; i++) {
      // Phases advance by one full turn a second whatever the front speed, so a ring starting at 0
      // reaches PHASE_END after 0.75 seconds. With 4 rings each lags the one inside it by 0.1875
      // seconds.
      if (mpRingPhases[i] < PHASE_END) mpRingPhases[i] += kTwoPi * dt;
    }
    return;
  }
  OSReport("ShockwaveComponent: %08x grew to radius %g and died\n", (u32)(mpOwner ? mpOwner->GetName() : 0), mRadius);
  mAlive = 0;
  ShrinkTrigger();
}

float ShockwaveComponent::RingHeight(int i) const {
  const float c = cosf(mpRingPhases[i]);
  // The cutoff also keeps negative bases out of powf, which gives NaN for them with a fractional
  // exponent. A cosine of 0.5, exponent 2 and wave height 4 give 1.
  return c > kMinCos ? mSettings.waveHeight * powf(c, mSettings.exponent) : 0.0f;
}

int ShockwaveComponent::InDamageRegion(const V_t* point) const {
  // The range test guards the division below.
  if (!mAlive || !point || !mpOwner || !(mRange > 0.0f)) return 0;
  const Mtx_t* m = mpOwner->GetMtx();
  const V_t d{point->x - m->m[3][0], point->y - m->m[3][1], point->z - m->m[3][2]};
  const float r = sqrtf(d.x * d.x + d.z * d.z);
  if (!(r < mRadius && r > mSettings.startRadius)) return 0;
  // With radii 0 and 9, a front at 1.5 has cosine 0.707, so exponent 2 and wave height 4 put the
  // limit at 1.99. At 3 the cosine reaches 0 and no point counts.
  const float c = cosf(PHASE_END * (mRadius / mRange));
  if (!(c > 0.0f)) return 0;
  // There is no lower limit, so points beneath the container's origin count as well.
  return d.y < mSettings.waveHeight * powf(c, mSettings.exponent) - kMinCos ? 1 : 0;
}

int ShockwaveComponent::Render(int deferred) {
  if (!mAlive) return 0;
  HostActed();  // drawn or queued
  if (deferred) {
    RenderObj_AddCB(RENDER_BIN, 0, RenderCB, this, nullptr);
  } else {
    RenderInternal();
  }
  return 1;
}

void ShockwaveComponent::RenderCB(void* self) { static_cast<ShockwaveComponent*>(self)->RenderInternal(); }

void ShockwaveComponent::RenderInternal() {
  const int points = mSettings.numPoints > 0 ? mSettings.numPoints : 0;
  if (mInert || !points) return;
  glMatrixMode(GL_MODELVIEW);
  glPushMultMatrixf(&mFireMtx.m[0][0]);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glDepthMask(0);
  glBindTexture(GL_TEXTURE_2D, mSettings.texture);
  glTexEnvi(0, 0, 1);
  // Weights the texture by one minus the colour already there, so bright backgrounds gain little.
  glBlendFunc(GX_BL_INVDSTCLR, GX_BL_ONE);
  // The walls are seen from inside and outside, so neither face may be culled.
  glDisable(GL_CULL_FACE);
  for (int i = 0; i < mSettings.numRings; i++) {
    // Ring 0 has radius 0 and collapses to the centre. A spacing of 2 puts the others at 2, 4 and
    // 6; the start radius is not added.
    const float r = (float)i * mRingSpacing;
    const float h = RingHeight(i);
    glBegin(GL_TRIANGLE_STRIP);
    for (int j = 0; j <= points; j++) {
      const V_t& p = mpCirclePoints[j < points ? j : 0];  // the last pair closes the ring
      const float u = (j & 1) ? 1.0f : 0.0f;
      glTexCoord2f(u, 0.0f);
      glVertex3f(r * p.x, h, r * p.z);
      glTexCoord2f(u, 1.0f);
      glVertex3f(r * p.x, 0.0f, r * p.z);
    }
    glEnd();
  }
  // Sets fixed values back rather than the ones found on entry.
  glEnable(GL_CULL_FACE);
  glDepthMask(1);
  glDisable(GL_BLEND);
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}
