// The blob shadow (see shadowcomponent.h).

#include "components/shadowcomponent.h"

#include "components/havokphysics.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/rendermgr.h"
#include "gfx/texobj.h"
#include "host/os.h"

// Keeps a ground quad under the container, with size, opacity and place refreshed by Update and
// read by Draw. Messages, a reset or a loaded image set the on flag, which gates both casting and
// rendering. Until a first ray hits, the size is 0 and the quad covers nothing.
const ComponentStructDescEntry ShadowComponent::aStructDesc[NUM_FIELDS] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},     // on at start
    {0x8541406C, CSD_INT, 4, 0, nullptr, 0},     // on message
    {0xF7BE9018, CSD_INT, 8, 0, nullptr, 0},     // off message
    {0x772E3CEA, CSD_FLOAT, 12, 0, nullptr, 0},  // size at ground contact
    {0xA6FA4154, CSD_INT, 16, 0, nullptr, 0},    // texture
};

namespace {
ComponentFactoryOf<ShadowComponent> gShadowFactory;
// The ray's collision filter: layer "layer_dynamic".
constexpr unsigned kRayFilter = 5;
}  // namespace

void ShadowComponentFactoryForceLink() {}

void ShadowComponent::Message(int msg) {
  if (msg == 0) return;
  if (msg == mSettings.onMessage) {
    HostActed();
    mOn = 1;
  } else if (msg == mSettings.offMessage) {
    HostActed();
    mOn = 0;
    // Lets the next shadow laid after switching on be logged again.
    mCast = false;
  }
}

void ShadowComponent::Update(float dt) {
  Component::Update(dt);
  if (!mOn) return;
  const V_t* from = mpOwner->GetCompPos();
  V_t to{from->x, from->y - RAY_LENGTH, from->z};
  f32 fraction;
  if (!HavokPhysics::DoRayCast(from, &to, kRayFilter, &fraction, nullptr, nullptr)) return;
  // A container 2 above the ground gives fraction 0.4, so alpha is 0.6, the size is 0.6 of the
  // setting and the quad lies 0.05 above the ground.
  mAlpha = 1.0f - fraction;
  mSize = mSettings.size * (1.0f - fraction);
  mPosition = V_t{from->x, from->y - RAY_LENGTH * fraction + LIFT, from->z};
  if (mCast) return;
  mCast = true;
  OSReport("ShadowComponent: %08x cast at alpha %.2f, size %.2f\n", (u32)mpOwner->GetName(), (double)mAlpha,
           (double)mSize);
}

void* ShadowComponent::PersistenceLoad(void* p) {
  u32 on;
  p = Persist_GetU32(p, &on);
  mOn = (s32)on;
  mCast = false;
  return p;
}

void ShadowComponent::DrawCB(void* user) { static_cast<ShadowComponent*>(user)->Draw(); }

void ShadowComponent::Draw() {
  // The blend function is not set here, so the one in force applies; fading by alpha needs
  // source-alpha blending, which ProjectedDecalComponent::Draw puts back when it ends.
  glColor4f(1, 1, 1, mAlpha);
  glEnable(GL_BLEND);
  glDepthMask(0);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, (u32)mSettings.texture);
  f32 h = 0.5f * mSize, x = mPosition.x, y = mPosition.y, z = mPosition.z;
  // The corners are in world space, so no matrix is pushed. Seen from above, the strip winds
  // counter-clockwise.
  glBegin(GL_TRIANGLE_STRIP);
  glTexCoord2f(0, 0);
  glVertex3f(x - h, y, z - h);
  glTexCoord2f(0, 1);
  glVertex3f(x - h, y, z + h);
  glTexCoord2f(1, 0);
  glVertex3f(x + h, y, z - h);
  glTexCoord2f(1, 1);
  glVertex3f(x + h, y, z + h);
  glEnd();
  glDepthMask(1);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
}

int ShadowComponent::Render(int pass) {
  if (!mOn) return 0;
  HostActed();  // drawn or queued
  if (pass == 0) {
    Draw();
  } else {
    // The position passed is the quad's own on the ground, not the container's.
    RenderObj_AddCB(8, 0, DrawCB, this, &mPosition);
  }
  return 2;
}
