// The decal component and the fading both decal kinds share (see decalcomponent.h).

#include "components/decalcomponent.h"

#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/matrix.h"
#include "gfx/rendermgr.h"
#include "gfx/texobj.h"
#include "host/os.h"

const ComponentStructDescEntry DecalComponent::aStructDesc[NUM_FIELDS] = {
    {0x80953DE2, CSD_INT, 0, 0, nullptr, 0},     // fade out as soon as created
    {0x82660D72, CSD_INT, 4, 0, nullptr, 0},     // "texture"
    {0xB68B310F, CSD_INT, 8, 0, nullptr, 0},     // packed colour
    {0x750F694A, CSD_INT, 12, 0, nullptr, 0},    // create message
    {0xA3911CA7, CSD_INT, 16, 0, nullptr, 0},    // destroy message
    {0xE5057A82, CSD_INT, 20, 0, nullptr, 0},    // fade-out message
    {0xD200C32C, CSD_FLOAT, 24, 0, nullptr, 0},  // "fadetime"
    {0x8C3D8164, CSD_FLOAT, 28, 0, nullptr, 0},  // edge length
    {0xF861EF15, CSD_INT, 32, 0, nullptr, 0},    // exists at start
};

namespace {
ComponentFactoryOf<DecalComponent> gDecalFactory;
}  // namespace

void DecalComponentFactoryForceLink() {}

// ---- DecalFading ----------------------------------------------------------------------

void DecalFading::OnCreate(bool fadeOutAtOnce, f32 fadeTime) {
  exists = 1;
  Reset();  // a fade-out left from the reset starts over
  if (fadeOutAtOnce) StartFadeOut(fadeTime);
}

void DecalFading::OnDestroy() {
  exists = 0;
  Reset();
}

void DecalFading::StartFadeOut(f32 fadeTime) {
  fadingOut = 1;
  fadingIn = 0;
  timer = timer == 0.0f ? fadeTime : fadeTime - timer;
}

void DecalFading::Update(f32 dt) {
  if (!exists || !(fadingOut || fadingIn)) return;
  timer -= dt;
  if (timer < 0.0f) {
    if (fadingOut) exists = 0;
    Reset();
  }
}

f32 DecalFading::Alpha(f32 fadeTime) const {
  if (!fadingIn && !fadingOut) return 1.0f;
  // Without a fade time the fade is over at once (the ratio has no value).
  if (!(fadeTime > 0.0f)) return fadingIn ? 1.0f : 0.0f;
  return fadingIn ? 1.0f - timer / fadeTime : timer / fadeTime;
}

void DecalFading::ResetFromSettings(bool fadeOutAtOnce, bool existsAtStart, f32 fadeTime) {
  fadingOut = fadeOutAtOnce ? 1 : 0;
  exists = existsAtStart ? 1 : 0;
  if (fadingOut) timer = fadeTime;
}

void* DecalFading::Save(void* p) const { return Persist_PutU32(p, exists && !fadingOut ? 1 : 0); }

void* DecalFading::Load(void* p) {
  u32 w;
  p = Persist_GetU32(p, &w);
  exists = w ? 1 : 0;
  return p;
}

void Decal_UnpackColour(u32 packed, f32 out[4]) {
  for (int i = 0; i < 4; i++) out[i] = (f32)((packed >> (8 * i)) & 0xFF) / 255.0f;
}

// ---- DecalComponent -------------------------------------------------------------------

void DecalComponent::Init() { Decal_UnpackColour((u32)mSettings.colour, mColour); }

void DecalComponent::Update(float dt) {
  Component::Update(dt);
  const u32 existed = mFade.exists;
  mFade.Update(dt);
  if (existed && !mFade.exists) OSReport("DecalComponent: %08x faded away\n", (u32)mpOwner->GetName());
}

void DecalComponent::Message(int msg) {
  const DecalFading was = mFade;
  DecalFadingComponent::Message(msg);
  const u32 name = (u32)(mpOwner ? mpOwner->GetName() : 0);
  if (mFade.exists && !was.exists) OSReport("DecalComponent: %08x created\n", name);
  if (!mFade.exists && was.exists) OSReport("DecalComponent: %08x destroyed\n", name);
  // A fade starts with the create message when it fades out at once, or
  // with the fade-out message while the decal exists (as the shared
  // messages test them, create first).
  const DecalComponentSettings& s = mSettings;
  const bool fadeStarted = msg == s.createMessage    ? s.fadeOutAtCreate != 0
                           : msg == s.destroyMessage ? false
                                                     : msg == s.fadeOutMessage && was.exists;
  if (msg != 0 && fadeStarted) OSReport("DecalComponent: %08x fades out over %g s\n", name, (double)mFade.timer);
}

void DecalComponent::DrawCB(void* user) { static_cast<DecalComponent*>(user)->Draw(); }

void DecalComponent::Draw() {
  if (!mFade.exists) return;
  bool texturing = glIsEnabled(GL_TEXTURE_2D) != 0;
  bool blending = glIsEnabled(GL_BLEND) != 0;
  glPushMultMatrixf(&mpOwner->GetCompMtx()->m[0][0]);
  glDepthMask(0);
  glEnable(GL_BLEND);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, (u32)mSettings.texture);
  f32 h = 0.5f * mSettings.size;
  f32 a = mColour[3] * GetFadeAlphaValue();
  static const f32 kCorners[4][4] = {{-1, -1, 0, 1}, {1, -1, 1, 1}, {-1, 1, 0, 0}, {1, 1, 1, 0}};
  glBegin(GL_TRIANGLE_STRIP);
  for (const auto& c : kCorners) {
    glColor4f(mColour[0], mColour[1], mColour[2], a);
    glTexCoord2f(c[2], c[3]);
    glVertex3f(c[0] * h, c[1] * h, 0.0f);
  }
  glEnd();
  if (!texturing) glDisable(GL_TEXTURE_2D);
  if (!blending) glDisable(GL_BLEND);
  glDepthMask(1);
  glPopMatrix();
}

int DecalComponent::Render(int pass) {
  if (!mFade.exists) return 0;
  HostActed();  // drawn or queued
  if (pass == 0) {
    Draw();
  } else {
    RenderObj_AddCB(9, 0, DrawCB, this, mpOwner->GetCompPos());
  }
  return 0;
}
