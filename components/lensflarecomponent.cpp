// The lens flare (see lensflarecomponent.h).

#include "components/lensflarecomponent.h"

#include <cmath>

#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/meadow.h"
#include "gfx/rendermgr.h"
#include "gfx/scene.h"
#include "gfx/texobj.h"
#include "gfx/wiigl_new.h"
#include "host/os.h"

// Draws a flare as textured squares strung along the line through the screen centre and the
// container's projected position. Messages switch the on flag in the settings, Update keeps in
// mInView whether the container lies in the view cone, and Render queues DrawCB when both hold.
// Draw runs later from the queue and projects the position afresh. Init has to come first, as it
// sets the element count that Draw loops over.
const ComponentStructDescEntry aLensFlareDesc[LensFlareComponent::NUM_FIELDS] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},     // on
    {0xC2329090, CSD_INT, 4, 0, nullptr, 0},     // element 1 present
    {0x2B5135A5, CSD_INT, 8, 0, nullptr, 0},     // element 2 present
    {0xC55F5489, CSD_INT, 12, 0, nullptr, 0},    // element 3 present
    {0x22E7798E, CSD_INT, 16, 0, nullptr, 0},    // element 4 present
    {0x6E74D0EC, CSD_FLOAT, 20, 0, nullptr, 0},  // element size factor
    {0x4A52A93C, CSD_INT, 24, 0, nullptr, 0},    // element 1 texture
    {0x3D5599AA, CSD_INT, 28, 0, nullptr, 0},    // element 2 texture
    {0xA45CC810, CSD_INT, 32, 0, nullptr, 0},    // element 3 texture
    {0xD35BF886, CSD_INT, 36, 0, nullptr, 0},    // element 4 texture
    {0x8541406C, CSD_INT, 40, 0, nullptr, 0},    // on message (not used)
    {0xF7BE9018, CSD_INT, 44, 0, nullptr, 0},    // off message (not used)
};
const ComponentStructDescEntry* const LensFlareComponent::aStructDesc = aLensFlareDesc;

namespace {

ComponentFactoryOf<LensFlareComponent> gLensFlareFactory;

constexpr f32 kDegToRad = 3.14159265f / 180.0f;
// The spacing of the elements along the line, as a share of the screen.
constexpr f32 kSpacing = 0.025f;

}  // namespace

void LensFlareComponentFactoryForceLink() {}

// Counts up to the last present element, so gaps are kept: present = {1, 0, 1, 0} gives 3, and
// Draw then goes through elements 0, 1 and 2 without looking at the flags again.
void LensFlareComponent::Init() {
  mNumElements = 0;
  for (u32 i = 0; i < MAX_ELEMENTS; i++) {
    if (mSettings.present[i]) mNumElements = i + 1;
  }
}

void LensFlareComponent::Message(int msg) {
  if (msg == 0) return;
  if (msg == MSG_START) {
    HostActed();
    mSettings.on = 1;
    OSReport("LensFlareComponent: %08x started\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
  } else if (msg == (int)0xB95616B6) {  // "stop"
    HostActed();
    mSettings.on = 0;
    OSReport("LensFlareComponent: %08x stopped\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
  }
}

void LensFlareComponent::Update(float dt) {
  Component::Update(dt);
  // While off, mInView keeps its last value, which is why Render tests both flags.
  if (!mSettings.on) return;
  V_t t, v;
  V_SubV(&t, mpOwner->GetCompPos(), &Meadow_CamEye);
  V_SubV(&v, &Meadow_CamLook, &Meadow_CamEye);
  V_Norm(&t);
  V_Norm(&v);
  f32 d = V_Dot(&v, &t);
  const u32 was = mInView;
  // Being inside either half-angle is enough, so the wider field of view decides. With 60 by 40
  // degrees the limits are 0.866 and 0.940, and d = 0.9 is in view through the first.
  mInView = (d > cosf(0.5f * Meadow_CamFovX * kDegToRad) || d > cosf(0.5f * Meadow_CamFovY * kDegToRad)) ? 1 : 0;
  if (mInView == was) return;
  if (mInView) {
    OSReport("LensFlareComponent: %08x in view (%u elements)\n", (u32)mpOwner->GetName(), mNumElements);
  } else {
    OSReport("LensFlareComponent: %08x out of view\n", (u32)mpOwner->GetName());
  }
}

int LensFlareComponent::Render(int) {
  if (!mSettings.on || !mInView) return 0;
  HostActed();  // queued to be drawn
  // The queue gets a bare this pointer, so the component must still exist when bin 13 is drawn.
  RenderObj_AddCB(13, 0, DrawCB, this, nullptr);
  return 1;
}

void LensFlareComponent::DrawCB(void* user) { static_cast<LensFlareComponent*>(user)->Draw(); }

void LensFlareComponent::Draw() {
  // The position in clip space: the projection is in the pipeline's layout
  // (row i gives coordinate i of a column vector).
  V_t c;
  Mtx_MulV(&Meadow_WorldToCamMtx, mpOwner->GetCompPos(), &c);
  const Mtx_t& p = Meadow_PerspMtx;
  f32 clip[4];
  for (int r = 0; r < 4; r++) clip[r] = p.m[r][0] * c.x + p.m[r][1] * c.y + p.m[r][2] * c.z + p.m[r][3];
  // Leaves before GL state is changed, so nothing has to be restored.
  if (clip[3] == 0.0f) return;
  f32 nx = clip[0] / clip[3], ny = clip[1] / clip[3];
  bool lighting = glIsEnabled(GL_LIGHTING) != 0;
  bool blending = glIsEnabled(GL_BLEND) != 0;
  f32 colour[4];
  glGetFloatv(28, colour);
  GL_PushOrtho();
  glDisable(GL_LIGHTING);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GX_BL_ONE, GX_BL_ONE);
  glColor4f(1, 1, 1, 1);
  f32 w = ORTHO_W, h = ORTHO_H;
  for (u32 i = 0; i < mNumElements; i++) {
    glBindTexture(GL_TEXTURE_2D, (u32)mSettings.texture[i]);
    f32 k = kSpacing * (f32)(i + 1);
    // With nx = 0.4, element 0 (k = 0.025) lands at 0.49 w and its mirror at 0.51 w; element 3 (k
    // = 0.1) at 0.46 w and 0.54 w.
    f32 cx = 0.5f * w - w * nx * k, cy = 0.5f * h - h * ny * k;
    // Half the side of the square, growing with the index from 3 to 6 times h * sizeFactor.
    f32 s = h * mSettings.sizeFactor * (f32)(i + 3);
    for (int mirror = 0; mirror < 2; mirror++) {
      f32 x = mirror ? w - cx : cx, y = mirror ? h - cy : cy;
      glBegin(GL_TRIANGLE_STRIP);
      glTexCoord2f(0, 0);
      glVertex3f(x - s, y - s, 0);
      glTexCoord2f(1, 0);
      glVertex3f(x + s, y - s, 0);
      glTexCoord2f(0, 1);
      glVertex3f(x - s, y + s, 0);
      glTexCoord2f(1, 1);
      glVertex3f(x + s, y + s, 0);
      glEnd();
    }
  }
  // Blending, lighting and colour go back to what was read above, while the blend function is set
  // to fixed factors rather than a saved pair.
  if (!blending) glDisable(GL_BLEND);
  if (lighting) glEnable(GL_LIGHTING);
  if (!lighting) glDisable(GL_TEXTURE_2D);
  glColor4fv(colour);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  GL_PopOrtho();
}
