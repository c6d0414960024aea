// FlockComponent and its factory (see flockcomponent.h).

#include "gameplay/flockcomponent.h"

#include <cstdlib>
#include <cstring>

#include "components/datacaps.h"
#include "core/brixfrustum.h"
#include "core/brixheap.h"
#include "core/brixvect.h"
#include "core/db.h"
#include "core/rominstance.h"
#include "gameplay/gameplayutil.h"
#include "gfx/gl.h"
#include "gfx/lightmgr.h"
#include "gfx/lightstate.h"
#include "gfx/matrix.h"
#include "gfx/mesh3d_wii.h"
#include "gfx/rendermgr.h"
#include "gfx/scene.h"
#include "host/os.h"
#include "player/playermgr.h"

// clang-format off
const ComponentStructDescEntry FlockComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT,    0, 0, nullptr, 0},  // isactive
    {0x8541406C, CSD_INT,    4, 0, nullptr, 0},  // message: active
    {0xF7BE9018, CSD_INT,    8, 0, nullptr, 0},  // message: off
    {0xA451FE71, CSD_INT,   12, 0, nullptr, 0},  // message: frozen
    {0xC798322F, CSD_INT,   16, 0, nullptr, 0},  // start at mid-height
    {0x1F029D0E, CSD_INT,   20, 0, nullptr, 0},  // flee player 0
    {0xFB1F6A0E, CSD_INT,   24, 0, nullptr, 0},
    {0x67D725AA, CSD_INT,   28, 0, nullptr, 0},
    {0x4B42C563, CSD_INT,   32, 0, nullptr, 0},
    {0x96901F54, CSD_INT,   36, 0, nullptr, 0},  // number
    {0x92552FB6, CSD_FLOAT, 40, 0, nullptr, 0},  // seconds per frame
    {0xBDD7D5B6, CSD_FLOAT, 44, 0, nullptr, 0},  // attract
    {0xD6988B53, CSD_FLOAT, 48, 0, nullptr, 0},  // match velocity
    {0xDECC6A0E, CSD_FLOAT, 52, 0, nullptr, 0},  // mindist
    {0x41B79942, CSD_FLOAT, 56, 0, nullptr, 0},  // separation
    {0x0383CDDA, CSD_FLOAT, 60, 0, nullptr, 0},  // max speed
    {0x9DDE9E12, CSD_FLOAT, 64, 0, nullptr, 0},  // max vertical speed
    {0xCF3B5D4B, CSD_FLOAT, 68, 0, nullptr, 0},  // box push
    {0x163BDAD5, CSD_FLOAT, 72, 0, nullptr, 0},  // random
    {0x8CDE5729, CSD_INT,   76, 0, nullptr, 0},  // type
    {0xB63A6DA6, CSD_LIST,  80, 0, nullptr, 0}}; // wing-beat meshes
// clang-format on

namespace {
ComponentFactoryOf<FlockComponent> gFlockCompFact;

V_t Add(const V_t& a, const V_t& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V_t Sub(const V_t& a, const V_t& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V_t Mul(const V_t& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(const V_t& a, const V_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Per axis: +push below the minimum, -push above the maximum.
float BoxPush(float p, float lo, float hi, float push) {
  if (p < lo) return push;
  if (p > hi) return -push;
  return 0.0f;
}
}  // namespace

void FlockComponentFactoryForceLink() {}

FlockComponent::FlockComponent(int name, ComponentContainer* owner, const void* defaults)
    : ComponentWith(name, owner, defaults) {}

FlockComponent::~FlockComponent() {
  // Kept out of Release, because Init calls that too and keeps an existing light state.
  if (mpLightState) LightMgr::DeleteLightState(mpLightState);
  mpLightState = nullptr;
  Release();
}

// Pointers and counts are cleared together: the loops run on the counts, so after this they touch
// no freed array.
void FlockComponent::Release() {
  Mem_Free(mpBirds);
  Mem_Free(mpMatrices);
  Mem_Free(mpMeshes);
  mpBirds = nullptr;
  mpMatrices = nullptr;
  mpMeshes = nullptr;
  mNumBirds = 0;
  mNumMeshes = 0;
}

void FlockComponent::Init() {
  // Without an instance the box keeps the values it had. The box and the birds in it are in the
  // container's own space; drawing applies the container's matrix.
  if (RomInstance* inst = mpOwner ? mpOwner->GetRomInstance() : nullptr) RomInstance_Bounds(inst, &mBoxMin, &mBoxMax);
  Release();
  // Beyond the cap: no birds, an inert flock.
  // Host: a rule of no motion keeps the birds still; said once.
  if (mSettings.type && !IsRule(mSettings.type)) HostSettingLack("flock rule", mSettings.type, "type");
  const bool capped = DataCap_CheckCount("FlockComponent", (u32)GetName(), "number", mSettings.number, FLOCK_MAX_BIRDS);
  const int n = capped && mSettings.number > 0 ? mSettings.number : 0;
  if (n) {
    mpBirds = static_cast<FlockBird*>(_Mem_AllocAlign((u32)((u64)n * sizeof(FlockBird)), 5));
    mpMatrices = static_cast<Mtx_t*>(_Mem_AllocAlign((u32)((u64)n * sizeof(Mtx_t)), 5));
    // The count is set only when both arrays exist, so a failed allocation leaves an empty flock.
    if (mpBirds && mpMatrices) mNumBirds = n;
  }
  const u32 listed = Component_ListCount(mSettings.meshes);
  // Sized for the whole list, while mNumMeshes counts the meshes found. These are packed to the
  // front: of four names with one missing, slots 0 to 2 are filled and the frame modulo meets no
  // gap.
  if (listed) mpMeshes = static_cast<Mesh3d_Wii**>(_Mem_Alloc(listed * sizeof(Mesh3d_Wii*)));
  for (u32 i = 0; mpMeshes && i < listed; i++) {
    const u32 name = ComponentList_Word(mSettings.meshes.get(), i);
    if (Mesh3d_Wii* m = static_cast<Mesh3d_Wii*>(DB_GetMesh3d(name)))
      mpMeshes[mNumMeshes++] = m;
    else
      HostSettingLack("mesh", name, "flock_meshes");  // Host: a wing beat no data set holds is said
  }
  // Has to follow the mesh loop, since each bird's starting frame is taken modulo mNumMeshes.
  ResetBirdPositions();
  mFrameTimer = 0.0f;
  // Lets the first active update move the birds although nothing has been drawn yet.
  mDrawn = 1;
  const AABB box{mBoxMin, mBoxMax};
  OBB_AABB(&mBox, &box);
  // Made once and kept when Init runs again. The radius is half the box's diagonal: a box of 6 by
  // 8 by 0 gives 5.
  if (!mpLightState) {
    const V_t size = Sub(mBoxMax, mBoxMin);
    const V_t centre = Add(mBoxMin, Mul(size, 0.5f));
    mpLightState = LightMgr::NewLightState(0, &centre, 0.5f * V_Length(&size), nullptr);
  }
  mState = mSettings.isActive ? STATE_ACTIVE : STATE_OFF;
}

// Gives each bird a new place, velocity and wing frame; the random frame keeps the birds from
// beating in step.
void FlockComponent::ResetBirdPositions() {
  const V_t size = Sub(mBoxMax, mBoxMin);
  for (int i = 0; i < mNumBirds; i++) {
    FlockBird& b = mpBirds[i];
    const float x = size.x * Gameplay_RandU();
    // With the setting on, the whole flock starts at one height: a box from 2 to 6 puts it at 4.
    const float y = mSettings.startMidHeight ? 0.5f * size.y : size.y * Gameplay_RandU();
    const float z = size.z * Gameplay_RandU();
    b.pos = Add(mBoxMin, V_t{x, y, z});
    const float vx = mSettings.maxSpeed * Gameplay_RandV();
    const float vy = mSettings.maxVertSpeed * Gameplay_RandV();
    const float vz = mSettings.maxSpeed * Gameplay_RandV();
    b.vel = V_t{vx, vy, vz};
    // No mesh: the counter stays 0 rather than taken modulo 0.
    b.frame = mNumMeshes ? (u32)rand() % mNumMeshes : 0;
    b.zero = 0;
  }
}

void FlockComponent::Message(int msg) {
  // Keeps message settings left at 0 from matching.
  if (msg == 0) return;
  if ((u32)msg == mSettings.activeMsg) {
    HostActed();
    mState = STATE_ACTIVE;
    OSReport("FlockComponent: %08x flies\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
  } else if ((u32)msg == mSettings.frozenMsg) {
    HostActed();
    // Update stops but Render still draws this state, so the birds hang still where they are.
    mState = STATE_FROZEN;
    OSReport("FlockComponent: %08x frozen\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
  } else if ((u32)msg == mSettings.offMsg) {
    HostActed();
    mState = STATE_OFF;
    // An off flock is not drawn, so the jump back is not seen and the next start begins inside the
    // box.
    ResetBirdPositions();
    OSReport("FlockComponent: %08x off, its birds back in their box\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
  }
}

void FlockComponent::Update(float dt) {
  Component::Update(dt);
  if (mState != STATE_ACTIVE) return;
  // Wing time runs on while the flock is not drawn; movement does not.
  mFrameTimer += dt;
  // One move per draw at most. DrawBirds sets the flag, so a flock out of view stands still, and
  // updates skipped here are not made up for in distance.
  if (!mDrawn) return;
  mDrawn = 0;
  // Cleared each time, so no old target remains once the player has no position.
  mFleeTarget = V_t{0, 0, 0};
  mFleeing = false;
  if (mSettings.flee && mpOwner) {
    if (const V_t* p = PlayerMgr::GetPos(0)) {
      // Bird positions are relative to the container, so its position is taken off the player's
      // before the two are compared.
      mFleeTarget = Sub(*p, *mpOwner->GetCompPos());
      mFleeing = true;
    }
  }
  // Counted when the birds flew or beat their wings: an active flock that
  // is not drawn, or whose rule moves nothing, does no work.
  bool acted = Move(dt);
  if (mFrameTimer >= mSettings.frameTime) {
    // No mesh: nothing to cycle through.
    if (mNumMeshes) {
      for (int i = 0; i < mNumBirds; i++) mpBirds[i].frame++;
      acted |= mNumBirds > 0;
    }
    // Subtracts instead of clearing, to keep the remainder: a timer of 0.13 with a frame time of
    // 0.1 goes on from 0.03.
    mFrameTimer -= mSettings.frameTime;
  }
  if (acted) HostActed();
}

// Adds each rule's share to a bird's velocity, limits it, then moves the bird. Answers whether any
// bird changed, which Update uses to report activity.
bool FlockComponent::Move(float dt) {
  const u32 rule = mSettings.type;
  const bool avoid = rule == RULE_AVOID;
  const bool random = rule == RULE_RANDOM || rule == RULE_RANDOM2;
  const bool smooth = rule == RULE_SMOOTH;
  // Also keeps the averages below from dividing by zero birds.
  if ((!avoid && !random && !smooth) || mNumBirds <= 0) return false;
  // Centre and average velocity are taken once, before any bird moves, so all birds steer by the
  // same values.
  V_t c{0, 0, 0}, a{0, 0, 0};
  for (int i = 0; i < mNumBirds; i++) {
    c = Add(c, mpBirds[i].pos);
    a = Add(a, mpBirds[i].vel);
  }
  c = Mul(c, 1.0f / (float)mNumBirds);
  a = Mul(a, 1.0f / (float)mNumBirds);
  // Squared once to spare the roots: with a minimum of 2, a bird at distance 1 counts (1 < 4), one
  // at 3 does not (9).
  const float minSq = mSettings.minDist * mSettings.minDist;
  bool moved = false;
  for (int i = 0; i < mNumBirds; i++) {
    FlockBird& b = mpBirds[i];
    const FlockBird was = b;
    if (avoid) {
      V_t s{0, 0, 0};
      for (int j = 0; j < mNumBirds; j++) {
        // The bird meets itself here too, but that offset is zero and adds nothing. Birds earlier
        // in the array have already moved in this pass.
        const V_t d = Sub(b.pos, mpBirds[j].pos);
        if (Dot(d, d) < minSq) s = Add(s, d);
      }
      b.vel = Add(b.vel, Mul(s, mSettings.separation));
    }
    // Pulls by a share of the distance: centre at 10, bird at 4 and attract 0.01 add 0.06 on that
    // axis.
    b.vel = Add(b.vel, Mul(Sub(c, b.pos), mSettings.attract));
    if (mFleeing) {
      const V_t d = Sub(b.pos, mFleeTarget);
      // Fleeing shares minDist and separation with the bird-to-bird rule, so tuning those changes
      // both; it applies under every moving rule.
      if (Dot(d, d) < minSq) b.vel = Add(b.vel, Mul(d, mSettings.separation));
    }
    if (random) {
      const float vx = Gameplay_RandV();
      const float vy = Gameplay_RandV();
      const float vz = Gameplay_RandV();
      // The setting counts squared: 0.5 scales the random vector by 0.25.
      b.vel = Add(b.vel, Mul(V_t{vx, vy, vz}, mSettings.random * mSettings.random));
    } else if (smooth) {
      const float ux = 0.1f + Gameplay_RandU();
      const float uy = 0.1f + Gameplay_RandU();
      const float uz = 0.1f + Gameplay_RandU();
      // Scales the bird's own velocity axis by axis, so an axis at rest stays at rest.
      b.vel = Add(b.vel, Mul(V_t{b.vel.x * ux, b.vel.y * uy, b.vel.z * uz}, mSettings.random));
    }
    // A match of 0 leaves the velocity alone, 1 replaces it with the flock's average.
    b.vel = Add(b.vel, Mul(Sub(a, b.vel), mSettings.match));
    // The box is a soft wall: it changes velocity, not position, so a bird can leave for a while
    // before it is turned back.
    b.vel.x += BoxPush(b.pos.x, mBoxMin.x, mBoxMax.x, mSettings.boxPush);
    b.vel.y += BoxPush(b.pos.y, mBoxMin.y, mBoxMax.y, mSettings.boxPush);
    b.vel.z += BoxPush(b.pos.z, mBoxMin.z, mBoxMax.z, mSettings.boxPush);
    // The limits come after all the pushes. The vertical one is last and only shortens the vector,
    // so the overall limit still holds: (3, 4, 0) with limits 2.5 and 1 becomes (1.5, 2, 0), then
    // (1.5, 1, 0).
    if (V_Length(&b.vel) > mSettings.maxSpeed) V_SetLength(&b.vel, &b.vel, mSettings.maxSpeed);
    const float vy = b.vel.y < 0.0f ? -b.vel.y : b.vel.y;
    if (vy > mSettings.maxVertSpeed) b.vel.y = b.vel.y < 0.0f ? -mSettings.maxVertSpeed : mSettings.maxVertSpeed;
    // Only the position is scaled by dt; the velocity changes above are per move, so their
    // settings depend on how often the flock is updated and drawn.
    b.pos = Add(b.pos, Mul(b.vel, dt));
    moved |= memcmp(&b.pos, &was.pos, sizeof b.pos) != 0 || memcmp(&b.vel, &was.vel, sizeof b.vel) != 0;
  }
  return moved;
}

int FlockComponent::Render(int pass) {
  // This pass draws at once, without culling; the others only queue the callback.
  if (pass == 0) {
    if ((mState == STATE_ACTIVE || mState == STATE_FROZEN) && mNumBirds > 0 && mNumMeshes) HostActed();  // drawn now
    RenderCallback(this);
    return 1;
  }
  if (mState != STATE_ACTIVE && mState != STATE_FROZEN) return 0;
  if (!mpOwner) return 0;
  OBB world;
  // The local box is placed anew each time, so culling follows a moving container.
  OBB_Transform(&world, &mBox, mpOwner->GetCompMtx());
  const int cull = Frustum_x_OBB(&Meadow_ScreenFrustum, &world);
  if (cull != 1 && cull != 2) return 0;
  HostActed();  // queued to be drawn
  // The queue holds a bare pointer to this component, which has to live until the callback has
  // run.
  RenderObj_AddCB(RENDER_BIN, 1, RenderCallback, this, mpOwner->GetCompPos());
  return cull;
}

void FlockComponent::RenderCallback(void* flock) { static_cast<FlockComponent*>(flock)->DrawBirds(); }

void FlockComponent::DrawBirds() {
  if (mpLightState) mpLightState->EnableLightsForRendering();
  // Opens the way for the next move in Update.
  mDrawn = 1;
  for (int i = 0; i < mNumBirds; i++) {
    const FlockBird& b = mpBirds[i];
    V_t r0, r1;
    // Builds axes from the flight direction: a velocity of (0, 0, 5) gives r0 (0, 0, 1), r2 (1, 0,
    // 0) and r1 (0, 1, 0). The side axis r2 stays level, so birds do not roll.
    V_SetLength(&r0, &b.vel, 1.0f);
    const V_t r2{r0.z, 0.0f, -r0.x};
    V_Cross(&r1, &r0, &r2);
    mpMatrices[i] =
        Mtx_t{{{r0.x, r0.y, r0.z, 0}, {r1.x, r1.y, r1.z, 0}, {r2.x, r2.y, r2.z, 0}, {b.pos.x, b.pos.y, b.pos.z, 1}}};
  }
  if (mNumMeshes && mpOwner) {
    // Reported once per component, not on each draw.
    if (!mbBirdsShown && mNumBirds > 0)
      OSReport("FlockComponent: %08x draws its %d birds\n", (u32)mpOwner->GetName(), mNumBirds);
    mbBirdsShown = mbBirdsShown || mNumBirds > 0;
    // The container's matrix stays on the stack for the whole loop; each bird's is pushed on top
    // and popped again.
    glPushMultMatrixf(&mpOwner->GetCompMtx()->m[0][0]);
    for (int i = 0; i < mNumBirds; i++) {
      glPushMultMatrixf(&mpMatrices[i].m[0][0]);
      // frame only counts up, so it is wrapped here; the test above rules out a modulo by 0.
      Mesh3d_Render(mpMeshes[mpBirds[i].frame % mNumMeshes]);
      glPopMatrix();
    }
    glPopMatrix();
  }
  if (mpLightState) glDisable(GL_LIGHTING);
}

// Only the state is saved, not where the birds are.
void* FlockComponent::PersistenceSave(void* p) { return Persist_PutU32(p, mState); }

void* FlockComponent::PersistenceLoad(void* p) {
  p = Persist_GetU32(p, &mState);
  // Active and frozen flocks keep the birds where they stand at loading.
  if (mState == STATE_OFF) ResetBirdPositions();
  return p;
}

void FlockComponent::PersistenceReset() {
  if (mSettings.isActive) {
    // The birds keep their places here; only a reset to off puts them back.
    mState = STATE_ACTIVE;
  } else {
    mState = STATE_OFF;
    ResetBirdPositions();
  }
}
