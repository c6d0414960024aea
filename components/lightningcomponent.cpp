// The lightning component and its bolts (see lightningcomponent.h).

#include "components/lightningcomponent.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "components/datacaps.h"
#include "core/brixfrustum.h"
#include "core/brixheap.h"
#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/matrix.h"
#include "gfx/rendermgr.h"
#include "gfx/scene.h"
#include "gfx/texobj.h"
#include "host/mtx.h"
#include "host/os.h"

// Fires lightning bolts from a container and animates them as additive ribbons. Init builds a
// fixed set of Lightning objects that read the component's settings through a pointer.
// LightningComponent::Update turns the fire rate into launches, places each bolt with ShapeFrame
// and Fire, then steps the bolts; Render draws or queues them. Fire lays out the full path at
// once, and Lightning::Update reveals it point by point, holds it and fades it. The ALIVE bit
// gates stepping and queueing, and is cleared once no bolt is active.
const ComponentStructDescEntry LightningComponent::aStructDesc[NUM_FIELDS] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},                     // on at start
    {0x9F79558F, CSD_INT, 4, 0, nullptr, 0},                     // "start"
    {0xB95616B6, CSD_INT, 8, 0, nullptr, 0},                     // "stop"
    {0x5AD22641, CSD_INT, 12, 0, nullptr, 0},                    // fully grown message
    {0xDEFB4F2B, CSD_INT, 16, 0, nullptr, 0},                    // texture
    {0xB59BBCA2, CSD_FLOAT, 20, 0, nullptr, 0},                  // largest half-width
    {0x899683FB, CSD_FLOAT, 24, 0, nullptr, 0},                  // smallest half-width
    {0xB4E21A18, CSD_FLOAT, 28, 0, nullptr, 0},                  // growth rate
    {0x6B99DAD0, CSD_FLOAT, 32, 0, nullptr, 0},                  // fade rate
    {0x801568DC, CSD_FLOAT, 36, 0, nullptr, 0},                  // x jitter speed
    {0xF712584A, CSD_FLOAT, 40, 0, nullptr, 0},                  // y jitter speed
    {0x52953FAD, CSD_FLOAT, 44, 0, nullptr, 0},                  // half-width jitter speed
    {0x4FF338FC, CSD_FLOAT, 48, 0, nullptr, 0},                  // wave 1 frequency
    {0x64DE6B3F, CSD_FLOAT, 52, 0, nullptr, 0},                  // wave 2 frequency
    {0x7DC55A7E, CSD_FLOAT, 56, 0, nullptr, 0},                  // wave 3 frequency
    {0xD6FA6946, CSD_FLOAT, 60, 0, nullptr, 0},                  // wave 1 phase
    {0xFDD73A85, CSD_FLOAT, 64, 0, nullptr, 0},                  // wave 2 phase
    {0xE4CC0BC4, CSD_FLOAT, 68, 0, nullptr, 0},                  // wave 3 phase
    {0xA1FD59D0, CSD_FLOAT, 72, 0, nullptr, 0},                  // wave 1 amplitude
    {0x8AD00A13, CSD_FLOAT, 76, 0, nullptr, 0},                  // wave 2 amplitude
    {0x93CB3B52, CSD_FLOAT, 80, 0, nullptr, 0},                  // wave 3 amplitude
    {0x374118E4, CSD_FLOAT, 84, 0, nullptr, 0},                  // x follow factor
    {0x40462872, CSD_FLOAT, 88, 0, nullptr, 0},                  // y follow factor
    {0x485AB490, CSD_FLOAT, 92, 0, nullptr, 0},                  // not read
    {0x3F5D8406, CSD_FLOAT, 96, 0, nullptr, 0},                  // not read
    {0x3A711907, CSD_FLOAT, 100, 0, nullptr, 0},                 // largest x step
    {0x4D762991, CSD_FLOAT, 104, 0, nullptr, 0},                 // largest y step
    {0x0B4EC19E, CSD_FLOAT, 108, 0, nullptr, 0},                 // hold time
    {0x58D612C0, CSD_FLOAT, 112, 0, nullptr, 0},                 // fade time
    {0x381A08B2, CSD_FLOAT, 116, 0, nullptr, 0},                 // bolt length
    {0xE8559F37, CSD_INT, 120, 0, nullptr, 0},                   // segment count
    {0x665648E9, CSD_INT, 124, 0, nullptr, 0},                   // "color"
    {0xDAABB271, CSD_INT, 128, 0, nullptr, 0},                   // number of bolts
    {0x52E2DAD1, CSD_FLOAT, 132, 0, nullptr, 0},                 // fire rate
    {0x9DF6936A, CSD_FLOAT, 136, 0, nullptr, 0},                 // start distance
    {0x55F96687, CSD_BITMASK, 140, LS_SPHERE, nullptr, 0},       // "SPHERE"
    {0x9B045BEA, CSD_BITMASK, 140, LS_RING, nullptr, 0},         // ring
    {0x02AF5530, CSD_BITMASK, 140, LS_DISC, nullptr, 0},         // disc
    {0x98DAB4FA, CSD_BITMASK, 144, LA_UNUSED, nullptr, 0},       // not read
    {0x39C2FFA5, CSD_BITMASK, 144, LA_SWAP, nullptr, 0},         // swap x and y
    {0x9DABE016, CSD_BITMASK, 148, LF_JITTER, nullptr, 0},       // jitter
    {0x072D6562, CSD_BITMASK, 148, LF_JITTER_LAST, nullptr, 0},  // jitter the last point
    {0x4A55EDA0, CSD_BITMASK, 148, LF_FADE, nullptr, 0},         // "fade"
    {0x8BD688E8, CSD_BITMASK, 148, LF_LOCAL, nullptr, 0},        // "LOCAL"
    {0xD7943D68, CSD_BITMASK, 148, LF_AREA, nullptr, 0},         // "area"
    {0xC806A61B, CSD_BITMASK, 148, LF_REPEAT, nullptr, 0},       // repeat
};

namespace {

ComponentFactoryOf<LightningComponent> gLightningFactory;

constexpr f32 kTwoPi = 6.28318531f;

// Uniform 0..1 in 10001 steps.
f32 Uniform() { return (f32)(rand() % 10001) * 0.0001f; }
// -1..1 in 101 steps.
f32 Spread() { return 0.02f * (f32)(rand() % 101 - 50); }
f32 Clamp(f32 v, f32 lo, f32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

void LightningComponentFactoryForceLink() {}

// ---- Lightning ---------------------------------------------------------------------------

Lightning* Lightning::New(const LightningComponentParams* params) {
  Lightning* b = new (std::nothrow) Lightning();
  if (!b) return nullptr;
  b->mpParams = params;
  // One vertex pair more than there are points, as pair 0 is unused: 10 segments give 11 points
  // and 24 vertices, of which mnVerts counts 22.
  u32 points = (u32)params->segments + 1, verts = 2 * (points + 1);
  b->mnVerts = (u16)(2 * points);
  b->mpPositions = static_cast<f32*>(_Mem_AllocAlign(verts * 3 * sizeof(f32), 4));
  b->mpTexCoords = static_cast<f32*>(_Mem_Alloc(verts * 2 * sizeof(f32)));
  b->mpColours = static_cast<u8*>(_Mem_Alloc(verts * 4));
  b->mpPoints = static_cast<Point*>(_Mem_Alloc(points * sizeof(Point)));
  if (!b->mpPositions || !b->mpTexCoords || !b->mpColours || !b->mpPoints) {
    Delete(b);
    return nullptr;
  }
  memset(b->mpPositions, 0, verts * 3 * sizeof(f32));
  memset(b->mpTexCoords, 0, verts * 2 * sizeof(f32));
  memset(b->mpColours, 0, verts * 4);
  memset(b->mpPoints, 0, points * sizeof(Point));
  // A colour byte loses 255 / fade time per second; the word holds at most 65535.
  f32 dec = params->fadeTime > 0.0f ? 255.0f / params->fadeTime : 65535.0f;
  // Limited before the cast, since converting a float beyond the range of u16 is undefined. A fade
  // time of 2 gives 127 (from 127.5), one of 0.001 gives 65535.
  b->mFadeDecrement = dec < 65535.0f ? (u16)dec : (u16)65535;
  PSMTX44Identity(b->mMtx.m);
  return b;
}

void Lightning::Delete(Lightning* bolt) {
  if (!bolt) return;
  Mem_Free(bolt->mpPositions);
  Mem_Free(bolt->mpTexCoords);
  Mem_Free(bolt->mpColours);
  Mem_Free(bolt->mpPoints);
  delete bolt;
}

// Works out the path for points 0 to segments, each a random step from the one before, and resets
// the growth, hold and fade state. It divides by the segment count, so that must be at least 1;
// LightningComponent::Init refuses less. Firing a bolt that is still active starts it over.
void Lightning::Fire(const Mtx_t* frame) {
  const LightningComponentParams& p = *mpParams;
  int s = p.segments;
  f32 spacing = p.length / (f32)s;
  for (int i = 0; i <= s; i++) {
    f32 phase = kTwoPi * (f32)i / (f32)s;
    f32 wave = p.waveAmplitude[0] *
               (sinf(p.waveFrequency[1] * phase + p.wavePhase[1]) + sinf(p.waveFrequency[0] * phase + p.wavePhase[0]) +
                sinf(p.waveFrequency[2] * phase + p.wavePhase[2]));
    f32 px = i ? mpPoints[i - 1].x : 0.0f, py = i ? mpPoints[i - 1].y : 0.0f;
    // The random numbers go into locals so that the order of the rand() calls is fixed; inside one
    // expression C++ leaves it open.
    f32 u = Uniform();
    f32 r = Spread();
    f32 u2 = Uniform();
    f32 r2 = Spread();
    f32 dx = wave * r + px * p.followX * u;
    f32 dy = wave * r2 + py * p.followY * u2;
    Point& pt = mpPoints[i];
    // Keeps neighbours within the step limit: with px = 1, maxStepX = 0.5 and dx = 0.2 the point
    // lands at 0.5. The first point is limited around 0.
    pt.x = Clamp(dx, px - p.maxStepX, px + p.maxStepX);
    pt.y = Clamp(dy, py - p.maxStepY, py + p.maxStepY);
    pt.z = (f32)i * spacing;
    pt.halfWidth = p.minHalfWidth + (p.maxHalfWidth - p.minHalfWidth) * Uniform();
  }
  mMtx = *frame;
  mSegments = 0;
  mFadeIndex = 0;
  mGrowthTimer = mFadeTimer = 0.0f;
  // A hold time of 0 or less leaves fading off, so the bolt stays active until it is fired again.
  mFadingEnabled = p.holdTime > 0.0f ? 1 : 0;
  mHoldTimer = p.holdTime;
  mActive = 1;
}

void Lightning::WritePair(int i) {
  const Point& pt = mpPoints[i];
  // Six floats per pair, with pair 0 skipped: point 0 goes to floats 6 to 11.
  f32* v = mpPositions + 6 * (size_t)(i + 1);
  v[0] = v[3] = pt.x;
  v[1] = pt.y + pt.halfWidth;
  v[4] = pt.y - pt.halfWidth;
  v[2] = v[5] = pt.z;
}

void Lightning::CreateSegment(int i) {
  WritePair(i);
  // Cycles the texture coordinate through 0.25, 0.5, 0.75, 1 and 0, so one texture spans four
  // segments and the fifth runs back from 1 to 0. Fire does not reset the counter, so a new bolt
  // goes on from there.
  mTexCounter++;
  f32* t = mpTexCoords + 4 * (size_t)(i + 1);
  t[0] = t[2] = 0.25f * (f32)(mTexCounter % 5);
  t[1] = 0.0f;
  t[3] = 1.0f;
  // Zero adds nothing under additive blending; Update colours the pair when the next one is made.
  memset(mpColours + 8 * (size_t)(i + 1), 0, 8);
}

void Lightning::Jitter(float dt) {
  const LightningComponentParams& p = *mpParams;
  // The end is exclusive. With 5 segments made, the loop moves points 1 to 4, or 1 to 3 without
  // LF_JITTER_LAST; point 0 stays where Fire put it.
  int end = TstFeature(LF_JITTER_LAST) ? mSegments : mSegments - 1;
  for (int i = 1; i < end; i++) {
    Point& pt = mpPoints[i];
    const Point& prev = mpPoints[i - 1];
    pt.x = Clamp(pt.x + dt * p.jitterSpeedX * Spread(), prev.x - p.maxStepX, prev.x + p.maxStepX);
    pt.y = Clamp(pt.y + dt * p.jitterSpeedY * Spread(), prev.y - p.maxStepY, prev.y + p.maxStepY);
    pt.halfWidth = Clamp(pt.halfWidth + dt * p.jitterSpeedWidth * Spread(), p.minHalfWidth, p.maxHalfWidth);
    WritePair(i);
  }
}

// Grows the bolt, then either counts down the hold or fades. The hold timer starts at Fire, not at
// full growth, so a short hold lets fading begin while the bolt still grows.
void Lightning::Update(float dt) {
  if (!mActive) return;
  const LightningComponentParams& p = *mpParams;
  int points = NumPoints();
  mGrowthTimer += p.growthRate * dt;
  while (mGrowthTimer > 1.0f) {
    // The first step makes two points, since a strip needs two pairs to show anything; a bolt of S
    // segments is thus full after S steps.
    if (mSegments == 0) CreateSegment(mSegments++);
    if (mSegments < points) {
      CreateSegment(mSegments);
      // Colours the pair before the newest one. The first and the newest pair stay at zero, so the
      // ribbon tapers into nothing at both ends.
      if (mSegments >= 2) {
        const u8 rgba[4] = {(u8)(p.colour >> 24), (u8)(p.colour >> 16), (u8)(p.colour >> 8), (u8)p.colour};
        u8* c = mpColours + 8 * (size_t)mSegments;  // the pair of segment mSegments - 1
        memcpy(c, rgba, 4);
        memcpy(c + 4, rgba, 4);
      }
      mSegments++;
    }
    // On a grown bolt a timer of 6.3 drops to 5.3 here and then by ceil(4.3) = 5 to 0.3, so a long
    // frame ends the loop at once.
    mGrowthTimer -= 1.0f;
    // Grown: the steps left change nothing.
    if (mSegments >= points && mGrowthTimer > 1.0f) mGrowthTimer -= ceilf(mGrowthTimer - 1.0f);
  }
  if (mFadingEnabled && mHoldTimer <= 0.0f) {
    mFadeTimer += p.fadeRate * dt;
    while (mFadeTimer > 1.0f && mActive) {
      // A bolt that never grew has nothing to fade.
      if (mSegments == 0) {
        // Leaving here also keeps the modulo below from dividing by zero.
        mActive = 0;
        break;
      }
      u8* c = mpColours + 8 * (size_t)(mFadeIndex + 1);
      if (TstFeature(LF_FADE)) {
        // The loss is taken per fade step but scaled by the frame's dt: a decrement of 127 at dt =
        // 1/60 takes 2.1, and 255 becomes 252 after truncation.
        f32 loss = Clamp((f32)mFadeDecrement * dt, 0.0f, 255.0f);
        for (int k = 0; k < 8; k++) c[k] = (u8)Clamp((f32)c[k] - loss, 0.0f, 255.0f);
      } else {
        memset(c, 0, 8);
      }
      mFadeIndex = (mFadeIndex + 1) % mSegments;
      // Looks at the red byte of the last coloured pair. On a grown bolt of 10 segments that is
      // segment 9, which without LF_FADE is cleared by the tenth step.
      if (mpColours[8 * (size_t)(mSegments - 1)] == 0) mActive = 0;  // segment mSegments - 2
      mFadeTimer -= 1.0f;
    }
    if (TstFeature(LF_JITTER)) Jitter(dt);
    return;
  }
  mHoldTimer -= dt;
  if (TstFeature(LF_JITTER)) Jitter(dt);
}

void Lightning::Render() {
  if (!mActive) return;
  glPushMultMatrixf(&mMtx.m[0][0]);
  bool fog = glIsEnabled(GL_FOG) != 0;
  if (fog) glDisable(GL_FOG);
  glEnable(GL_BLEND);
  glBlendFunc(GX_BL_ONE, GX_BL_ONE);
  // Depth writes are off so that the glow does not hide what is drawn after it.
  glDepthMask(0);
  glDisable(GL_CULL_FACE);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, (u32)mpParams->texture);
  glVertexPointer(3, 0, 0, mpPositions);
  glTexCoordPointer(2, 0, 0, mpTexCoords);
  glColorPointer(4, 0, 0, mpColours);
  glEnableClientState(GL_COLOR_ARRAY_BIT | GL_TEXCOORD_ARRAY_BIT);
  // Starts at vertex 2 to skip the unused pair 0; with 11 points made it draws vertices 2 to 23.
  glDrawArrays(GL_TRIANGLE_STRIP, 2, 2 * (u32)mSegments);
  glDisableClientState(GL_COLOR_ARRAY_BIT | GL_TEXCOORD_ARRAY_BIT);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_CULL_FACE);
  glDepthMask(1);
  glDisable(GL_BLEND);
  if (fog) glEnable(GL_FOG);
  glPopMatrix();
}

// ---- LightningComponent -------------------------------------------------------------------

LightningComponent::~LightningComponent() {
  for (int i = 0; i < mNumBolts; i++) Lightning::Delete(mapBolts[i]);
  Mem_Free(mapBolts);
}

void LightningComponent::Init() {
  mState = 0;
  mOn = 0;
  mTimer = 0.0f;
  int n = mSettings.numBolts;
  if (n <= 0) return;
  if (n > MAX_BOLTS || mSettings.segments < 1 || mSettings.segments > MAX_SEGMENTS) {
    OSReport("LightningComponent: %d bolts of %d segments refused\n", n, mSettings.segments);
    return;
  }
  // A timer step per bolt or fade step: a rate past its cap loops (for ever,
  // once the timer is too large to step down).
  if (!DataCap_Allows(DataCap_FindSetting((u32)TYPE, 0x52E2DAD1), mSettings.fireRate) ||
      !DataCap_Allows(DataCap_FindSetting((u32)TYPE, 0x6B99DAD0), mSettings.fadeRate)) {
    OSReport("LightningComponent: %08x: fire rate %f or fade rate %f is beyond its cap, refused\n", (u32)GetName(),
             (double)mSettings.fireRate, (double)mSettings.fadeRate);
    return;
  }
  mapBolts = static_cast<Lightning**>(_Mem_Alloc((u32)n * sizeof(Lightning*)));
  if (!mapBolts) return;
  for (; mNumBolts < n; mNumBolts++) {
    // The bolt keeps this pointer to mSettings, so the settings must stay in place for as long as
    // the component has bolts.
    mapBolts[mNumBolts] = Lightning::New(&mSettings);
    if (!mapBolts[mNumBolts]) break;
  }
}

void LightningComponent::TurnOn() {
  if (mOn) return;
  mOn = 1;
  // A stop clears ALIVE but leaves continuous bolts active; setting it again lets Update go on
  // with them at once, before a new one is fired.
  if (mSettings.holdTime <= 0.0f) SetFlags(ALIVE);
  mCurrent = 0;
  ClrFlags(ALL_FIRED | HIT_SENT);
}

void LightningComponent::TurnOff() {
  if (!mOn) return;
  mOn = 0;
  // Bolts with a hold time are left to fade out by themselves. Continuous ones would not end, so
  // clearing ALIVE stops their stepping and queueing.
  if (mSettings.holdTime <= 0.0f) ClrFlags(ALIVE);
}

void LightningComponent::Message(int msg) {
  if (msg == 0) return;
  if (msg == mSettings.startMessage) {
    HostActed();
    TurnOn();
  } else if (msg == mSettings.stopMessage) {
    HostActed();
    TurnOff();
  }
}

void* LightningComponent::PersistenceLoad(void* p) {
  u32 on;
  p = Persist_GetU32(p, &on);
  on ? TurnOn() : TurnOff();
  return p;
}

// True when bolts are kept in the container's space and carried along at draw time; false when
// Fire gets a world frame and they stay where they were fired. Update and Draw both ask, and a
// stored frame needs the same answer from both.
bool LightningComponent::FollowsContainer() { return mpOwner->IsMovable() && !(mSettings.features & LF_LOCAL); }

// Builds the bolt's frame with its axes in rows 0 to 2 and its start in row 3. The bolt runs along
// row 2 and is wide along row 1, so LA_SWAP on a ring or disc turns the ribbon a quarter turn
// about its length.
void LightningComponent::ShapeFrame(Mtx_t* frame) {
  f32 d = mSettings.startDistance;
  if (mSettings.features & LF_AREA) d *= Uniform();
  u32 shape = mSettings.shape;
  bool swap = (mSettings.axes & LA_SWAP) != 0;
  if (shape & LS_SPHERE) {
    f32 x = kTwoPi * Uniform();
    f32 y = kTwoPi * Uniform();
    f32 z = kTwoPi * Uniform();
    Mtx_Euler(frame, x, y, z);
    // Moves the start along the bolt's own direction, so with a positive distance it points away
    // from the container.
    Mtx_SetRow(frame, 3, V_t{frame->m[2][0] * d, frame->m[2][1] * d, frame->m[2][2] * d}, 1);
  } else if (shape & (LS_RING | LS_DISC)) {
    f32 t = kTwoPi * Uniform(), c = cosf(t), s = sinf(t);
    if (shape & LS_RING) {
      // At t = 0 the bolt starts at (d, 0, 0) and is wide along the radius (1, 0, 0); swapped, it
      // is wide along the tangent (0, -1, 0).
      if (swap) {
        Mtx_SetRow(frame, 0, V_t{c, s, 0}, 0);
        Mtx_SetRow(frame, 1, V_t{s, -c, 0}, 0);
      } else {
        Mtx_SetRow(frame, 0, V_t{-s, c, 0}, 0);
        Mtx_SetRow(frame, 1, V_t{c, s, 0}, 0);
      }
      Mtx_SetRow(frame, 2, V_t{0, 0, 1}, 0);
    } else {
      // The bolt runs outward in the disc's plane; it is wide along Z, or within the plane when
      // swapped.
      V_t z{c, s, 0}, x, y;
      if (swap) {
        x = V_t{0, 0, 1};
        V_Cross(&y, &x, &z);
      } else {
        y = V_t{0, 0, 1};
        V_Cross(&x, &y, &z);
      }
      Mtx_SetRow(frame, 0, x, 0);
      Mtx_SetRow(frame, 1, y, 0);
      Mtx_SetRow(frame, 2, z, 0);
    }
    Mtx_SetRow(frame, 3, V_t{c * d, s * d, 0}, 1);
  } else {
    // No shape: along the container's own Z axis.
    PSMTX44Identity(frame->m);
    frame->m[3][2] = d;
  }
  // With two or three shape bits the first of sphere, ring, disc wins.
}

void LightningComponent::Update(float dt) {
  Component::Update(dt);
  if (mNumBolts == 0) return;
  if (mOn && !TstFlags(ALL_FIRED)) mTimer += mSettings.fireRate * dt;
  // At a fire rate of 2 the timer passes 1 after just over half a second; a long frame can launch
  // several bolts.
  while (mTimer > 1.0f) {
    Mtx_t frame, world;
    ShapeFrame(&frame);
    if (!FollowsContainer()) {
      PSMTX44Concat(frame.m, mpOwner->GetCompMtx()->m, world.m);
      frame = world;
    }
    mapBolts[mCurrent]->Fire(&frame);
    if (mSettings.features & LF_REPEAT) {
      mCurrent = (u8)((mCurrent + 1) % mNumBolts);
    } else if (mCurrent + 1 < mNumBolts) {
      mCurrent++;
    } else {
      // The subtraction below takes this to -1, which ends the loop; ALL_FIRED then stops the
      // timer until TurnOn clears it.
      mTimer = 0.0f;
      SetFlags(ALL_FIRED);
    }
    mTimer -= 1.0f;
    SetFlags(ALIVE);
  }
  if (!TstFlags(ALIVE)) return;
  bool any = false;
  int grown = mSettings.segments + 1;
  for (int i = 0; i < mNumBolts; i++) {
    Lightning* b = mapBolts[i];
    b->Update(dt);
    if (!b->IsFired()) continue;
    any = true;
    // A grown bolt keeps this count from frame to frame, so HIT_SENT limits the message to one per
    // start.
    if (b->GetSegmentLastNum() == grown && !TstFlags(HIT_SENT)) {
      SetFlags(HIT_SENT);
      OSReport("LightningComponent: %08x bolt fully grown (%d segments)\n", (u32)mpOwner->GetName(), grown);
      mpOwner->SendMsg(mSettings.hitMessage, 0);
    }
  }
  if (!any) ClrFlags(ALIVE);
}

void LightningComponent::DrawCB(void* user) { static_cast<LightningComponent*>(user)->Draw(); }

void LightningComponent::Draw() {
  bool follow = FollowsContainer();
  // Pushed outside the bolts' own matrices, so their frames are taken relative to where the
  // container is now.
  if (follow) glPushMultMatrixf(&mpOwner->GetCompMtx()->m[0][0]);
  for (int i = 0; i < mNumBolts; i++) mapBolts[i]->Render();
  if (follow) glPopMatrix();
}

int LightningComponent::Render(int pass) {
  if (pass == 0) {
    if (TstFlags(ALIVE)) HostActed();  // drawn now
    Draw();
    return 1;
  }
  if (!TstFlags(ALIVE)) return 0;
  Sphere s{*mpOwner->GetCompPos(), mSettings.length};
  int cull = Frustum_x_Sphere(&Meadow_ScreenFrustum, &s);
  if (cull) {
    HostActed();  // queued to be drawn
    RenderObj_AddCB(9, 0, DrawCB, this, mpOwner->GetCompPos());
  }
  return cull;
}
