// MeshShockwaveComponent and its factory (see meshshockwavecomponent.h).

#include "gameplay/meshshockwavecomponent.h"

#include <cmath>

#include "components/meshdraw.h"
#include "core/brixmtx.h"
#include "core/streamunittypes.h"
#include "gfx/gl.h"
#include "gfx/rendermgr.h"
#include "host/mtx.h"
#include "host/os.h"

// clang-format off
const ComponentStructDescEntry MeshShockwaveComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT,    0, 0, nullptr, 0},  // isactive
    {0x8541406C, CSD_INT,    4, 0, nullptr, 0},  // fire message
    {0xF7BE9018, CSD_INT,    8, 0, nullptr, 0},  // cancel message
    {0xF54DE50F, CSD_FLOAT, 12, 0, nullptr, 0},  // height
    {0x700F6884, CSD_FLOAT, 16, 0, nullptr, 0},  // speed
    {0x11C8546C, CSD_FLOAT, 20, 0, nullptr, 0},  // damage
    {0xF11B4790, CSD_FLOAT, 24, 0, nullptr, 0},  // start radius
    {0xA75417EE, CSD_FLOAT, 28, 0, nullptr, 0},  // fade radius
    {0xE060A616, CSD_FLOAT, 32, 0, nullptr, 0},  // end radius
    {0x72D3D780, CSD_FLOAT, 40, 0, nullptr, 0},  // innerradius
    {0x11E22709, CSD_INT,   44, 0, nullptr, 0}}; // scale the height
// clang-format on

namespace {
ComponentFactoryOf<MeshShockwaveComponent> gMeshShockwaveCompFact;

// Serves as the first render matrix, as the base of the scale matrix in Render, and in place of
// the local matrix when there is no owner.
const Mtx_t kIdentityMtx = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}  // namespace

void MeshShockwaveComponentFactoryForceLink() {}

MeshShockwaveComponent::MeshShockwaveComponent(int name, ComponentContainer* owner, const void* defaults)
    : ComponentWith(name, owner, defaults), mRenderMtx(kIdentityMtx) {}

MeshShockwaveComponent::~MeshShockwaveComponent() { PreDestroy(); }

void MeshShockwaveComponent::PreDestroy() {
  MeshDraw_Release(mpMesh);
  // Cleared because PreDestroy can run long before the destructor: Render and RenderInternal test
  // the pointer and skip the released mesh, and the destructor does not release it twice.
  mpMesh = nullptr;
}

void MeshShockwaveComponent::Init() {
  mRadius = 0.0f;
  mHeight = mSettings.height;
  // A mesh already held is kept when Init runs again, so it is not taken twice for one release.
  if (!mpMesh) {
    const u32 name = mSettings.mesh ? mSettings.mesh : MeshDraw_ContainerMesh(mpOwner);
    mpMesh = MeshDraw_Take(name);
  }
  mRunning = 0;
}

void MeshShockwaveComponent::Message(int msg) {
  if (msg == 0) return;
  if ((u32)msg == mSettings.fireMsg) {
    HostActed();
    FireShockwave();
  } else if ((u32)msg == mSettings.cancelMsg) {
    HostActed();
    CancelShockwave();
  }
}

// Firing while a wave is running restarts it from the start radius.
void MeshShockwaveComponent::FireShockwave() {
  // Gives the render matrix a value until the next deferred Render builds the scaled one.
  if (mpOwner) mRenderMtx = *mpOwner->GetMtx();
  mRadius = mSettings.startRadius;
  mRunning = 1;
  OSReport("MeshShockwaveComponent: %08x fired at radius %g\n", (u32)(mpOwner ? mpOwner->GetName() : 0), mRadius);
}

void MeshShockwaveComponent::CancelShockwave() {
  mRadius = 0.0f;
  mRunning = 0;
}

float MeshShockwaveComponent::Fraction() const {
  return mSettings.endRadius > 0.0f ? mRadius / mSettings.endRadius : 1.0f;
}

void MeshShockwaveComponent::Update(float dt) {
  Component::Update(dt);
  if (!mRunning) return;
  mRadius += dt * mSettings.speed;
  // Computed from the radius just advanced. With speed 10, dt 0.1, end radius 5 and height 4, a
  // front at 2 moves to 3 and the height becomes 4 * 3 / 5 = 2.4.
  mHeight = mSettings.height * Fraction();
  // With an end radius of 0 and a front that is not negative, this holds on the first update.
  if (mRadius >= mSettings.endRadius) {
    OSReport("MeshShockwaveComponent: %08x grew to radius %g and died\n", (u32)(mpOwner ? mpOwner->GetName() : 0),
             mRadius);
    mRadius = 0.0f;
    mRunning = 0;
  }
}

int MeshShockwaveComponent::InDamageRegion(const V_t* point) const {
  if (!mRunning || !point || !mpOwner) return 0;
  const Mtx_t* m = mpOwner->GetCompMtx();
  const V_t d{point->x - m->m[3][0], point->y - m->m[3][1], point->z - m->m[3][2]};
  // The distance ignores y, so the damage region is an upright ring around the container's origin
  // and not a sphere.
  const float r = sqrtf(d.x * d.x + d.z * d.z);
  if (!(r < mSettings.endRadius)) return 0;
  const float behind = mRadius - mSettings.innerRadius;
  // The band trails the front by innerRadius but never starts inside the start radius. With
  // innerRadius 2 and startRadius 1, a front at 5 covers 3 to 5, and a front at 2 covers 1 to 2.
  // Both edges are excluded.
  const float inner = behind > mSettings.startRadius ? behind : mSettings.startRadius;
  if (!(r > inner && r < mRadius)) return 0;
  // There is only an upper limit: a point below the container's origin still counts as inside.
  return d.y < mHeight ? 1 : 0;
}

int MeshShockwaveComponent::Render(int deferred) {
  if (!mRunning) return 0;
  if (!deferred) {
    HostActed();  // drawn now
    // Draws with the matrix left by the last deferred pass or by FireShockwave; nothing is
    // rescaled on this path.
    RenderInternal(this);
    return 1;
  }
  const float s = Fraction();
  const float sy = mSettings.scaleHeight ? s : 1.0f;
  Mtx_t scale = kIdentityMtx;
  scale.m[0][0] = s, scale.m[1][1] = sy, scale.m[2][2] = s;
  // The scale is the left factor, so it acts in the mesh's own space and the container's
  // translation is not scaled. A front at 2 with end radius 8 draws the mesh at a quarter of its
  // width.
  if (mpOwner) PSMTX44Concat(scale.m, mpOwner->GetCompMtx()->m, mRenderMtx.m);
  if (!mpMesh) return 0;
  const int cull = mpMesh->Cull(&mRenderMtx);
  // Only results 1 and 2 queue the mesh; any other is returned without drawing.
  if (cull == 1 || cull == 2) {
    HostActed();  // queued to be drawn
    const Mtx_t* local = mpOwner ? mpOwner->GetMtx() : &kIdentityMtx;
    const V_t at{local->m[3][0], local->m[3][1], local->m[3][2]};
    // The queue gets a plain pointer to this component, which RenderInternal casts back, so the
    // component has to outlive the queued draw.
    RenderObj_AddCB(RENDER_BIN, cull == 1 ? 1 : 0, RenderInternal, this, &at);
  }
  return cull;
}

float MeshShockwaveComponent::GetAlpha() const {
  if (!(mRadius > mSettings.fadeRadius)) return 1.0f;
  const float span = mSettings.endRadius - mSettings.fadeRadius;
  // Covers a fade radius at or beyond the end radius, where the division below would be by zero or
  // a negative span.
  if (!(span > 0.0f)) return 0.0f;
  // With fade radius 6 and end radius 10, a front at 9 gives 1 - 3 / 4 = 0.25.
  const float a = 1.0f - (mRadius - mSettings.fadeRadius) / span;
  return a < 0.0f ? 0.0f : a;
}

void MeshShockwaveComponent::RenderInternal(void* self) {
  MeshShockwaveComponent* w = static_cast<MeshShockwaveComponent*>(self);
  glDisable(GL_BLEND);
  glForceFixedAlphaEXT(w->GetAlpha());
  if (w->mpMesh) w->mpMesh->RenderNow(&w->mRenderMtx);
  // Put back after the draw so this wave's alpha does not carry over to whatever is drawn next.
  glForceFixedAlphaEXT(-1.0f);
}

// The running flag is the whole saved state; radius and height are not part of the word.
void* MeshShockwaveComponent::PersistenceSave(void* p) { return Persist_PutU32(p, mRunning); }

void* MeshShockwaveComponent::PersistenceLoad(void* p) { return Persist_GetU32(p, &mRunning); }

void MeshShockwaveComponent::PersistenceReset() {
  if (mSettings.isActive) FireShockwave();
}
