// WindowComponent and its factory (see windowcomponent.h).

#include "gameplay/windowcomponent.h"

#include <cmath>
#include <cstring>

#include "components/triggercomponent.h"
#include "components/triggermgr.h"
#include "core/brixfrustum.h"
#include "core/brixheap.h"
#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "core/memdelay.h"
#include "core/rominstance.h"
#include "core/streamunittypes.h"
#include "gameplay/explosioncomponent.h"
#include "gameplay/gameplayutil.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/matrix.h"
#include "gfx/rendermgr.h"
#include "gfx/scene.h"
#include "gfx/texobj.h"
#include "host/gx.h"
#include "host/os.h"
#include "player/player.h"
#include "player/playermgr.h"

// clang-format off
const ComponentStructDescEntry WindowComponent::aStructDesc[] = {
    {0xC2BB7F99, CSD_INT, 0, 0, nullptr, 0},    {0x59B897E6, CSD_INT, 4, 0, nullptr, 0},
    {0x7CD73F99, CSD_INT, 8, 0, nullptr, 0},    {0x0C5936E7, CSD_INT, 12, 0, nullptr, 0},
    {0xE688ED50, CSD_INT, 16, 0, nullptr, 0},   {0xB62B6ACD, CSD_FLOAT, 20, 0, nullptr, 0},
    {0xAF1E33B4, CSD_FLOAT, 24, 0, nullptr, 0}, {0xBA3814F0, CSD_FLOAT, 28, 0, nullptr, 0},
    {0x19CD3EFE, CSD_FLOAT, 32, 0, nullptr, 0}, {0xDFFBF756, CSD_FLOAT, 36, 0, nullptr, 0},
    {0xB29A809B, CSD_FLOAT, 40, 0, nullptr, 0}, {0xB2A5C353, CSD_INT, 44, 0, nullptr, 0},
    {0x665648E9, CSD_INT, 48, 0, nullptr, 0},   {0xF6604294, CSD_INT, 52, 0, nullptr, 0}};
// clang-format on

namespace {

ComponentFactoryOf<WindowComponent> gWindowCompFact;

const Mtx_t kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
// Default throw strength, and the lowest one that an explosion can give.
constexpr float kStrength = 20.0f;
// Downward speed added straight to the position, so it neither builds up nor is damped like the
// velocity.
constexpr float kSink = 3.0f;
constexpr float kHalfPi = 1.5707963f;
constexpr float kShardTex[4][2] = {{0.22f, 0.78f}, {0.78f, 0.78f}, {0.78f, 0.22f}, {0.22f, 0.22f}};

// velocity = D x scale x S x U per component, U drawn anew for each.
V_t Throw(const V_t& d, float scale, float strength) {
  const float k = scale * strength;
  // Separate draws per axis vary each shard's direction as well as its speed.
  const float ux = Gameplay_RandU(), uy = Gameplay_RandU(), uz = Gameplay_RandU();
  return V_t{d.x * k * ux, d.y * k * uy, d.z * k * uz};
}

}  // namespace

void WindowComponentFactoryForceLink() {}

WindowComponent::~WindowComponent() {
  if (mpTexture) mpTexture->Delete(0);
  mpTexture = nullptr;
  FreeShards();
  // The listener carries this object as its user pointer, so it has to go before the object does.
  if (mpListener) mpListener->Destroy();
  mpListener = nullptr;
}

// Can run again: the texture and listener are created only when still missing, while shards and
// impact data start afresh. Without a model instance the bounds stay zero and the pane has no
// size.
void WindowComponent::Init() {
  V_t mn{0, 0, 0}, mx{0, 0, 0};
  if (RomInstance* inst = mpOwner ? mpOwner->GetRomInstance() : nullptr) RomInstance_Bounds(inst, &mn, &mx);
  mWidth = mx.x - mn.x;
  mHeight = mx.y - mn.y;
  mMinX = mn.x;
  mMinY = mn.y;
  if (mSettings.texture && !mpTexture) mpTexture = TexRomStr::Create(mSettings.texture, 0, 0);
  FreeShards();
  mImpactOffset = V_t{0, 0, 0};
  mImpactDir = V_t{0, 0, 0};
  mStrength = kStrength;
  if (mSettings.explodable && mpOwner && !mpListener) {
    mpListener =
        TriggerListener::Create(mpOwner->GetCompPos(), 0.0f, WindowListenerCBEnter, nullptr, this, nullptr, nullptr, 0);
    if (mpListener) {
      mpListener->SetCollisionFilter(LISTENER_FILTER, 0);
      mpListener->CommitCollisionFilter();
      mpListener->Add();
    }
  }
}

// The model's origin need not be its middle, so the centre of the local x and y bounds is carried
// through the matrix rows. With mMinX 0 and a width of 2, ax is 1. Local z is taken as 0.
V_t WindowComponent::PaneCentre() const {
  if (!mpOwner) return V_t{0, 0, 0};
  const Mtx_t* m = mpOwner->GetCompMtx();
  const float ax = 0.5f * mWidth + mMinX, ay = 0.5f * mHeight + mMinY;
  V_t c = Mtx_Row(m, 3);
  const V_t x = Mtx_Row(m, 0), y = Mtx_Row(m, 1);
  return V_t{c.x + x.x * ax + y.x * ay, c.y + x.y * ax + y.y * ay, c.z + x.z * ax + y.z * ay};
}

void WindowComponent::Message(int msg) {
  if (msg != 0 && (u32)msg == mSettings.breakMsg && mState == ST_INTACT) Break();
}

// The offset runs from the hit point to the pane's centre, in world axes. A null point leaves the
// stored offset as it is, which is zero after Init and puts the impact at the centre.
void WindowComponent::Shatter(const V_t* point) {
  if (mState != ST_INTACT) return;
  HostActed();  // shattered
  if (point) {
    const V_t c = PaneCentre();
    mImpactOffset = V_t{c.x - point->x, c.y - point->y, c.z - point->z};
  }
  Break();
}

// Only records the hit; the next Update builds the shards. A direction already set by an explosion
// is kept, otherwise the shards fly along the first player's forward axis.
void WindowComponent::Break() {
  if (mImpactDir.x == 0.0f && mImpactDir.y == 0.0f && mImpactDir.z == 0.0f) {
    // With no player the direction stays zero: the shards only sink.
    if (Player* p = PlayerMgr::GetPlayer(0)) mImpactDir = Mtx_Row(p->GetMtx(), 2);
  }
  OSReport("WindowComponent: %08x broken\n", mpOwner ? (u32)mpOwner->GetName() : 0u);
  if (mSettings.brokenMsg && mpOwner) mpOwner->SendMsg((int)mSettings.brokenMsg, 0);
  mState = ST_HIT;
}

void WindowComponent::WindowListenerCBEnter(TriggerComponent* volume, void* user) {
  WindowComponent* w = static_cast<WindowComponent*>(user);
  if (!w || !w->mpOwner || !volume || !(volume->GetActiveFilter() & 2)) return;
  // Trigger types come from data: an explosion volume without its explosion is ignored.
  ComponentContainer* source = volume->GetParent();
  auto* e = source ? static_cast<ExplosionComponent*>(source->GetComponentByType(ExplosionComponent::TYPE)) : nullptr;
  if (!e) return;
  const V_t* a = w->mpOwner->GetCompPos();
  const V_t* b = source->GetCompPos();
  V_t d{a->x - b->x, a->y - b->y, a->z - b->z};
  // Taken before V_Norm overwrites d with the unit direction from the explosion to the window.
  const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
  V_Norm(&d);
  w->mImpactDir = d;
  const float r = e->GetTriggerRadius();
  // Strength falls with the squared distance: radius 5 at distance 3 gives 2 x (25 - 9) = 32,
  // while distance 4 gives 18 and is raised to 20.
  const float s = 2.0f * (r * r - d2);
  w->mStrength = s > kStrength ? s : kStrength;
  const V_t c = w->PaneCentre();
  const Mtx_t* m = w->mpOwner->GetCompMtx();
  // An explosion has no contact point, so a random one on the pane's plane is chosen, scaled by
  // half the height and half the width.
  const float ky = w->mHeight * 0.5f * Gameplay_RandV();
  const float kx = w->mWidth * 0.5f * Gameplay_RandV();
  const V_t point{c.x + m->m[1][0] * ky + m->m[0][0] * kx, c.y + m->m[1][1] * ky + m->m[0][1] * kx,
                  c.z + m->m[1][2] * ky + m->m[0][2] * kx};
  if (w->mState != ST_INTACT) return;
  w->mImpactOffset = V_t{c.x - point.x, c.y - point.y, c.z - point.z};
  w->Break();
}

// Pointer and count are cleared together, because the update and draw loops rely on the count
// alone.
void WindowComponent::FreeShards() {
  if (mpShards) MemDelay_Free(mpShards);
  mpShards = nullptr;
  mNumShards = 0;
}

// Drives the break over several frames: a hit pane builds its shards and waits a frame, a
// shattering one moves them until its life is over, and any other state releases whatever shards
// remain.
void WindowComponent::Update(float dt) {
  Component::Update(dt);
  if (mState == ST_HIT) {
    mState = ST_SHATTERING;
    mElapsed = 0.0f;
    // The matrix is copied once, so the shards stay where the pane broke even if the container
    // moves later. Its position becomes the pane's centre, which all shard positions are relative
    // to.
    mPaneMtx = mpOwner ? *mpOwner->GetCompMtx() : kIdentity;
    const V_t c = PaneCentre();
    mPaneMtx.m[3][0] = c.x, mPaneMtx.m[3][1] = c.y, mPaneMtx.m[3][2] = c.z, mPaneMtx.m[3][3] = 1.0f;
    FreeShards();
    // Zero or negative layers build no shards.
    if (mSettings.layers > 0 && mSettings.layers <= 0x10000) {
      const u32 count = (u32)mSettings.layers * SHARDS_PER_LAYER;
      OSReport("WindowComponent: %08x shatters into %u shards\n", mpOwner ? (u32)mpOwner->GetName() : 0u, count);
      mpShards = static_cast<WindowShard*>(_Mem_AllocAlign(count * (u32)sizeof(WindowShard), 5));
      // If the allocation fails the count stays 0 and the state still runs through its life, with
      // nothing to draw.
      if (mpShards) {
        memset(mpShards, 0, count * sizeof(WindowShard));
        mNumShards = (int)count;
        BuildParticleTable();
      }
    }
    for (Mtx_t& r : maRot) r = kIdentity;
    return;
  }
  if (mState == ST_SHATTERING) {
    for (int i = 0; i < mNumShards; i++) {
      WindowShard& s = mpShards[i];
      s.age += dt;
      // A shard hangs in place until its own delay has passed.
      if (s.age > s.delay) {
        // Simple drag: with dt 0.02 the velocity keeps 98 percent each frame.
        const float k = 1.0f - dt;
        s.velocity = V_t{s.velocity.x * k, s.velocity.y * k, s.velocity.z * k};
        s.position.x += s.velocity.x * dt;
        s.position.y += s.velocity.y * dt;
        s.position.z += s.velocity.z * dt;
        s.position.y -= kSink * dt;
      }
    }
    mElapsed += dt;
    // From here Render draws nothing; the shards themselves are released by the next Update.
    if (mElapsed > mSettings.life) mState = ST_GONE;
    const float life = mSettings.life;
    const float rem = life - mElapsed > 0.0f ? life - mElapsed : 0.0f;
    // The wobble fades out as the remaining time reaches 0, while base grows to a quarter turn.
    // With life 2 and 1 elapsed, s is sin(0.5) = 0.479 and base 0.785, so the X angle is about
    // 1.58.
    const float s = sinf(0.5f * rem * rem);
    // A life of 0 or less has ended: no spin beyond the quarter turn.
    const float base = life > 0.0f ? kHalfPi * mElapsed / life : kHalfPi;
    maRot[0] = kIdentity;
    Mtx_EulerX(&maRot[1], 1.65f * s + base);
    Mtx_EulerY(&maRot[2], 1.25f * s + base);
    Mtx_EulerZ(&maRot[3], 1.65f * s + base);
    return;
  }
  FreeShards();
}

// Cuts the pane into rings around the impact point: n + 1 nested outlines bound n rings, and each
// ring is split into 7 shards per side. Update must have set mPaneMtx and allocated mpShards
// first.
void WindowComponent::BuildParticleTable() {
  const int n = mSettings.layers;
  V_t* outlines = static_cast<V_t*>(_Mem_Alloc((u32)(n + 1) * OUTLINE_POINTS * (u32)sizeof(V_t)));
  if (!outlines) {
    // Drops the zeroed shards, so that none are moved or drawn without a shape.
    FreeShards();
    return;
  }
  // The impact offset is a direction, so only the rotation part is inverted to bring it into pane
  // space. Its z is then dropped to keep the outlines in the pane's plane.
  Mtx_t rot = mPaneMtx;
  rot.m[3][0] = rot.m[3][1] = rot.m[3][2] = 0.0f;
  rot.m[3][3] = 1.0f;
  Mtx_t inv;
  Mtx_FastInverse(&inv, &rot);
  V_t local;
  Mtx_MulV(&inv, &mImpactOffset, &local);
  const V_t o{local.x, local.y, 0.0f};
  for (int k = 0; k <= n; k++) {
    // Each outline is 1.5 times smaller than the one before: scales 1, 0.667, 0.444. Its centre
    // shifts by o / f - o, which is 0 for the full pane and approaches the impact point further
    // in.
    const float f = powf(1.5f, (float)k);
    const float hw = 0.5f * mWidth / f, hh = 0.5f * mHeight / f;
    const float cx = o.x / f, cy = o.y / f;
    float top = 0, right = 0, bottom = 0, left = 0;
    if (k > 0) {
      // The outermost outline gets no sideways jitter, so it still fits the frame. The innermost
      // one is not divided by 4.5 and is the most ragged.
      const float div = k < n ? 4.5f : 1.0f;
      top = (hh + o.y - cy) / div;
      right = (hw + o.x - cx) / div;
      bottom = (hh + cy - o.y) / div;
      left = (hw + cx - o.x) / div;
    }
    BuildOneLayer(outlines + k * OUTLINE_POINTS, hw, hh, top, right, bottom, left, cx, cy, o);
  }
  const V_t d = mImpactDir;
  const float str = mStrength;
  for (int L = 0; L < n; L++) {
    // One layer is the outer ring alone.
    const float t = n > 1 ? (float)L / (float)(n - 1) : 0.0f;
    // Despite the names, in is the larger outline and out the smaller one, nearer the impact.
    const V_t* in = outlines + L * OUTLINE_POINTS;
    const V_t* out = outlines + (L + 1) * OUTLINE_POINTS;
    for (int side = 0; side < 4; side++) {
      for (int j = 0; j < 7; j++) {
        WindowShard& s = mpShards[L * SHARDS_PER_LAYER + side * 7 + j];
        s.age = 0.0f;
        s.b0 = 2.0f * (0.2f + 0.2f * Gameplay_RandV());
        s.b1 = 0.3f * Gameplay_RandV();
        // The ring at the frame holds longest and is barely thrown. In the middle rings about one
        // shard in three leaves at once and the rest follow late and slowly; the rings nearest the
        // impact all fly immediately.
        if (t == 0.0f) {
          const float delay = (1.0f - t) * mSettings.delay + 0.1f * (float)j * Gameplay_RandU();
          s.delay = delay < MAX_DELAY ? delay : MAX_DELAY;
          s.velocity = Throw(d, 0.05f, str);
        } else if (t < 0.67f) {
          if (rand() % 3 == 0) {
            s.delay = 0.0f;
            s.velocity = Throw(d, 0.75f, str);
            if (s.velocity.y > 2.0f) s.velocity.y = 2.0f;
          } else {
            const float delay = 0.6f * (1.0f - t) * mSettings.delay + 0.015f * (float)j * Gameplay_RandU();
            s.delay = delay < MAX_DELAY ? delay : MAX_DELAY;
            s.velocity = Throw(d, 0.05f, str);
          }
        } else {
          s.delay = 0.0f;
          s.velocity = Throw(d, 0.9f, str);
          if (s.velocity.y > 2.0f) s.velocity.y = 2.0f;
        }
        // Points are stored 8 per side but shards 7 per side, hence the two different strides.
        const int p = side * 8 + j;
        V_t c[4] = {in[p], in[p + 1], out[p + 1], out[p]};
        // The midpoint of one diagonal serves as the shard's centre. Corners are kept relative to
        // it, already turned to world axes, so drawing needs only the spin and an addition.
        const V_t pos{(c[0].x + c[2].x) * 0.5f, (c[0].y + c[2].y) * 0.5f, (c[0].z + c[2].z) * 0.5f};
        V_t* corners[4] = {&s.c0, &s.c1, &s.c2, &s.c3};
        for (int k = 0; k < 4; k++) {
          const V_t rel{c[k].x - pos.x, c[k].y - pos.y, c[k].z - pos.z};
          Mtx_MulV3(&rot, &rel, corners[k]);
        }
        Mtx_MulV3(&rot, &pos, &s.position);
      }
    }
  }
  Mem_Free(outlines);
}

void WindowComponent::BuildOneLayer(V_t* outline, float hw, float hh, float top, float right, float bottom, float left,
                                    float cx, float cy, const V_t& o) {
  // Sides top, right, bottom, left: 8 points each, along x for the
  // horizontal sides and along y for the vertical ones.
  struct Side {
    bool horizontal;
    float fixed;
    float jitter;
  } sides[4] = {{true, hh, top}, {false, hw, right}, {true, -hh, bottom}, {false, -hw, left}};
  for (int s = 0; s < 4; s++) {
    const float half = sides[s].horizontal ? hw : hh;
    // Eight points make seven steps: a side of length 7 has points from -3.5 to 3.5, one apart.
    const float step = 2.0f * half / 7.0f;
    V_t* p = outline + s * 8;
    for (int i = 0; i < 8; i++) {
      float along = -half + step * (float)i, across = sides[s].fixed;
      // Set exactly, without rounding error, and left free of jitter like point 0, so neighbouring
      // sides share their corner points and the ring has no gaps.
      if (i == 7) along = half;
      if (i > 0 && i < 7) {
        along = step * (float)i - half + 0.5f * step * Gameplay_RandV();
        across = sides[s].fixed + sides[s].jitter * Gameplay_RandV();
      }
      p[i] = sides[s].horizontal ? V_t{along, across, 0.0f} : V_t{across, along, 0.0f};
    }
  }
  for (int i = 0; i < OUTLINE_POINTS; i++) {
    outline[i].x += cx - o.x;
    outline[i].y += cy - o.y;
  }
}

// Opaque for the first 80 percent of the life, then linear to 0: at 90 percent the alpha is 1 - 5
// x 0.1 = 0.5.
float WindowComponent::ShardAlpha(float age, float life) {
  // A life of 0 or less is over at once.
  const float r = life > 0.0f ? age / life : 1.0f;
  const float over = r - 0.8f > 0.0f ? r - 0.8f : 0.0f;
  const float a = 1.0f - 5.0f * over;
  return a > 0.0f ? a : 0.0f;
}

int WindowComponent::Render(int) {
  if (mState != ST_SHATTERING) return 0;
  const float hw = 0.5f * mWidth, hh = 0.5f * mHeight;
  // Half the pane's diagonal as the radius: a 6 by 8 pane gives 5.
  Sphere s{Mtx_Row(&mPaneMtx, 3), sqrtf(hw * hw + hh * hh)};
  const int cull = Frustum_x_Sphere(&Meadow_ScreenFrustum, &s);
  if (cull) {
    HostActed();  // its shards queued to be drawn
    RenderObj_AddCB(RENDER_BIN, cull == 1 ? 1 : 0, RenderCB, this, mpOwner ? mpOwner->GetCompPos() : nullptr);
  }
  return cull;
}

void WindowComponent::RenderCB(void* user) {
  WindowComponent* w = static_cast<WindowComponent*>(user);
  // The state is checked again because drawing happens after queueing.
  if (w && w->mState == ST_SHATTERING) w->RenderShatteredInternal();
}

void WindowComponent::RenderShatteredInternal() {
  const bool fog = glIsEnabled(GL_FOG) != 0;
  if (fog) glDisable(GL_FOG);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, mSettings.texture);
  // Without depth writes the transparent shards do not hide one another, whatever order they are
  // drawn in.
  glDepthMask(0);
  glEnable(GL_BLEND);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glDisable(GL_CULL_FACE);
  glPushMatrix();
  // A translation is enough, since the stored corners already include the pane's rotation.
  glTranslatef(mPaneMtx.m[3][0], mPaneMtx.m[3][1], mPaneMtx.m[3][2]);
  glBegin(GL_TRIANGLES);
  // Red is the lowest byte: 0x00FF8040 gives red 64, green 128 and blue 255 before scaling.
  const float red = (float)(mSettings.color & 0xFF) / 255.0f;
  const float green = (float)((mSettings.color >> 8) & 0xFF) / 255.0f;
  const float blue = (float)((mSettings.color >> 16) & 0xFF) / 255.0f;
  const float life = mSettings.life;
  for (int i = 0; i < mNumShards; i++) {
    const WindowShard& s = mpShards[i];
    const float alpha = ShardAlpha(s.age, life);
    const float r = life > 0.0f ? s.age / life : 1.0f;
    const bool moving = s.age > s.delay;
    // A waiting shard has a fixed brightness of 0.7; once moving, its random b0 and b1 set the
    // level and how it drifts with age.
    const float k = moving ? 0.4f + s.b0 + r * s.b1 : 0.7f;
    glColor4f(red * alpha * k, green * alpha * k, blue * alpha * k, alpha);
    const V_t* stored[4] = {&s.c0, &s.c1, &s.c2, &s.c3};
    V_t corner[4];
    // Shards with a delay of 0.5 or more fall without turning. The others share three spins,
    // chosen by index, and maRot[0] is not used here.
    const bool spun = s.delay < 0.5f && moving;
    for (int c = 0; c < 4; c++) {
      if (spun) {
        Mtx_MulV3(&maRot[1 + i % 3], stored[c], &corner[c]);
      } else {
        corner[c] = *stored[c];
      }
    }
    // Four triangles fan out from the shard's centre, one for each edge.
    for (int c = 0; c < 4; c++) {
      const int n = (c + 1) % 4;
      glTexCoord2f(0.5f, 0.5f);
      glVertex3f(s.position.x, s.position.y, s.position.z);
      glTexCoord2f(kShardTex[c][0], kShardTex[c][1]);
      glVertex3f(s.position.x + corner[c].x, s.position.y + corner[c].y, s.position.z + corner[c].z);
      glTexCoord2f(kShardTex[n][0], kShardTex[n][1]);
      glVertex3f(s.position.x + corner[n].x, s.position.y + corner[n].y, s.position.z + corner[n].z);
    }
  }
  glEnd();
  glPopMatrix();
  glEnable(GL_CULL_FACE);
  glDepthMask(1);
  glDisable(GL_BLEND);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_TEXTURE_2D);
  if (fog) glEnable(GL_FOG);
}

void* WindowComponent::PersistenceSave(void* p) { return Persist_PutU32(p, mState != ST_INTACT ? 1u : 0u); }

void* WindowComponent::PersistenceLoad(void* p) {
  u32 broken = 0;
  p = Persist_GetU32(p, &broken);
  // A pane saved while still shattering comes back as gone, without replaying the break or sending
  // its message.
  mState = broken ? ST_GONE : ST_INTACT;
  return p;
}
