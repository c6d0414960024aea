// HintIconComponent and its factory (see hinticoncomponent.h).

#include "components/hinticoncomponent.h"

#include <cmath>

#include "components/billboardcomponent.h"
#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/matrix.h"
#include "gfx/rendermgr.h"
#include "gfx/scene.h"
#include "gfx/texobj.h"
#include "host/os.h"

// Messages switch the icon on, off or into a fade, and Update then runs the fade timer, the bob
// and the size pulse and builds the icon's matrix. Render draws with that matrix at once in pass 0
// and otherwise queues DrawCB, so Update has to run first for the icon to stand in its place. Two
// fade flags and one countdown timer, set by the message handlers and cleared when the fade ends,
// decide the alpha. The table below ties each setting's key to its byte offset in
// HintIconComponentSettings, so the two must change together.
const ComponentStructDescEntry HintIconComponent::aStructDesc[NUM_FIELDS] = {
    {0x61DD1C13, CSD_INT, 0, 0, nullptr, 0},     // upright
    {0x0C5421F5, CSD_FLOAT, 4, 0, nullptr, 0},   // "yoffset"
    {0x19FCBD54, CSD_FLOAT, 8, 0, nullptr, 0},   // icon size
    {0xD200C32C, CSD_FLOAT, 12, 0, nullptr, 0},  // "fadetime"
    {0x82660D72, CSD_INT, 16, 0, nullptr, 0},    // "texture"
    {0x750F694A, CSD_INT, 20, 0, nullptr, 0},    // create message
    {0xA3911CA7, CSD_INT, 24, 0, nullptr, 0},    // destroy message
    {0xE5057A82, CSD_INT, 28, 0, nullptr, 0},    // fade-out message
    {0xDB26239F, CSD_INT, 32, 0, nullptr, 0},    // fade-in message
    {0xF861EF15, CSD_INT, 36, 0, nullptr, 0},    // exists at start
    {0x2BD7CDB1, CSD_FLOAT, 40, 0, nullptr, 0},  // bob amplitude
    {0x2BAFE8C1, CSD_FLOAT, 44, 0, nullptr, 0},  // bob angular frequency
    {0x9D8DB70A, CSD_FLOAT, 48, 0, nullptr, 0},  // size pulse amplitude
    {0x7F51F6B3, CSD_FLOAT, 52, 0, nullptr, 0},  // size pulse angular frequency
};

namespace {

ComponentFactoryOf<HintIconComponent> gHintIconFactory;

const Mtx_t kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// A sine in radians: amplitude 0.1 and frequency 3.14 at 0.5 s give about 0.1, the top of the
// swing.
f32 Wave(f32 amplitude, f32 frequency, f32 time) {
  return (amplitude != 0.0f && frequency != 0.0f) ? amplitude * std::sin(frequency * time) : 0.0f;
}

}  // namespace

// Empty on purpose: a call from another unit makes the linker keep this one, and with it the
// static factory above.
void HintIconComponentFactoryForceLink() {}

// The identity gives GetIconMtx a valid matrix before the first Update.
HintIconComponent::HintIconComponent(int name, ComponentContainer* owner, const void* defaults)
    : ComponentWith(name, owner, defaults), mIconMtx(kIdentity) {}

void HintIconComponent::Init() {
  mInvFadeTime = mSettings.fadeTime > 0.0f ? 1.0f / mSettings.fadeTime : 0.0f;
  mTime = mBob = mSizePulse = 0.0f;
  mFadingIn = mFadingOut = 0;
  mFadeTimer = 0.0f;
  // Init can only switch the icon on; PersistenceReset sets the flag both ways.
  if (mSettings.existsAtStart) mExists = 1;
}

void HintIconComponent::OnCreateMessage() {
  mExists = 1;
  // With both flags clear the alpha is 1, so a create message during a fade shows the icon in full
  // at once.
  mFadingIn = mFadingOut = 0;
}

void HintIconComponent::OnDestroyMessage() {
  mExists = mFadingIn = mFadingOut = 0;
  mFadeTimer = 0.0f;
}

// A fade starting while the other runs takes over its alpha.
void HintIconComponent::StartFade() {
  // The timer counts down in both directions, so a reversal mirrors it. With a fade time of 2 s
  // and 0.5 s left of a fade-in, alpha is 1 - 0.5 / 2 = 0.75; the fade-out then starts at 1.5 s,
  // and 1.5 / 2 is 0.75 again.
  mFadeTimer = mFadeTimer == 0.0f ? mSettings.fadeTime : mSettings.fadeTime - mFadeTimer;
}

void HintIconComponent::OnFadeInMessage() {
  if (!mFadingIn) OSReport("HintIconComponent: %08x fades in\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
  mExists = 1;
  mFadingIn = 1;
  mFadingOut = 0;
  StartFade();
}

void HintIconComponent::OnFadeOutMessage() {
  if (!mFadingOut) OSReport("HintIconComponent: %08x fades out\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
  mFadingOut = 1;
  mFadingIn = 0;
  StartFade();
}

void HintIconComponent::ResetFading() {
  mFadingIn = mFadingOut = 0;
  mFadeTimer = 0.0f;
}

void HintIconComponent::Message(int msg) {
  // 0 stands for no message; without this test it would match settings left at 0.
  if (msg == 0) return;
  if (msg == mSettings.createMessage) {
    HostActed();
    OnCreateMessage();
  } else if (msg == mSettings.destroyMessage) {
    HostActed();
    OnDestroyMessage();
  }
  // Tested apart from the create and destroy pair, so one message can both create the icon and
  // fade it in. The order matters, as OnCreateMessage clears the fade flags.
  if (msg == mSettings.fadeInMessage) {
    HostActed();
    OnFadeInMessage();
  } else if (msg == mSettings.fadeOutMessage) {
    HostActed();
    OnFadeOutMessage();
  }
}

float HintIconComponent::GetFadeAlphaValue() const {
  // A zero fade time ends the fade at the next update: until then the icon
  // shows the fade's end.
  if (mFadingIn) return mSettings.fadeTime > 0.0f ? 1.0f - mFadeTimer * mInvFadeTime : 1.0f;
  if (mFadingOut) return mSettings.fadeTime > 0.0f ? mFadeTimer * mInvFadeTime : 0.0f;
  return 1.0f;
}

void HintIconComponent::Update(float dt) {
  Component::Update(dt);
  if (mExists && (mFadingIn || mFadingOut)) {
    mFadeTimer -= dt;
    if (mFadeTimer < 0.0f) {
      // Only a finished fade-out removes the icon; a finished fade-in just drops its flag, which
      // leaves alpha at 1.
      if (mFadingOut) {
        mExists = 0;
        OSReport("HintIconComponent: %08x faded out\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
      }
      ResetFading();
    }
  }
  // The clock also runs while the icon is hidden, so a returning icon joins the wave at the
  // current time.
  mTime += dt;
  if (mExists) {
    mBob = Wave(mSettings.bobAmplitude, mSettings.bobFrequency, mTime);
    mSizePulse = Wave(mSettings.pulseAmplitude, mSettings.pulseFrequency, mTime);
  }
  if (!mpOwner) return;
  const Mtx_t* world = mpOwner->GetCompMtx();
  const V_t p{world->m[3][0], world->m[3][1], world->m[3][2]};
  const V_t y{world->m[1][0], world->m[1][1], world->m[1][2]};
  // Straight under or over the camera an upright icon faces it fully.
  if (!mSettings.upright || !Billboard_UprightFacing(&p, &y, false, &mIconMtx)) {
    // The camera's axes keep the square level with the view, and its z axis is then turned towards
    // the eye. The corners all have z 0, so that row does not alter the drawn shape.
    mIconMtx = Meadow_CamToWorldMtx;
    V_t d;
    V_SubV(&d, &Meadow_CamEye, &p);
    V_Norm(&d);
    mIconMtx.m[2][0] = d.x;
    mIconMtx.m[2][1] = d.y;
    mIconMtx.m[2][2] = d.z;
    mIconMtx.m[3][0] = p.x;
    mIconMtx.m[3][1] = p.y;
    mIconMtx.m[3][2] = p.z;
    mIconMtx.m[3][3] = 1.0f;
  }
  // Added last, once the matrix has been set for this update, so the bob does not pile up from one
  // update to the next.
  Mtx_Translate(&mIconMtx, 0.0f, mSettings.yOffset + mBob, 0.0f);
}

void HintIconComponent::Draw() {
  glPushMultMatrixf(&mIconMtx.m[0][0]);
  // Depth writes are off so that the see-through parts of the square do not hide what is drawn
  // behind it later.
  glDepthMask(0);
  const int blend = glIsEnabled(GL_BLEND);
  const int texturing = glIsEnabled(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(4, 5);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(8, (u32)mSettings.texture);
  const f32 alpha = GetFadeAlphaValue();
  // Half the edge, so the pulse grows the square about its centre: size 1 with a pulse of 0.2
  // gives corners at 0.6.
  const f32 h = 0.5f * (mSettings.size + mSizePulse);
  glBegin(GL_TRIANGLE_STRIP);
  glColor4f(1, 1, 1, alpha);
  glTexCoord2f(0, 1);
  glVertex3f(-h, -h, 0);
  glColor4f(1, 1, 1, alpha);
  glTexCoord2f(1, 1);
  glVertex3f(h, -h, 0);
  glColor4f(1, 1, 1, alpha);
  glTexCoord2f(0, 0);
  glVertex3f(-h, h, 0);
  glColor4f(1, 1, 1, alpha);
  glTexCoord2f(1, 0);
  glVertex3f(h, h, 0);
  glEnd();
  if (!texturing) glDisable(GL_TEXTURE_2D);
  if (!blend) glDisable(GL_BLEND);
  glDepthMask(1);
  glPopMatrix();
}

void HintIconComponent::DrawCB(void* user) { static_cast<HintIconComponent*>(user)->Draw(); }

int HintIconComponent::Render(int pass) {
  if (!mExists || !mpOwner) return 0;
  HostActed();  // drawn or queued
  if (pass == 0) {
    Draw();
  } else {
    // The queue gets a bare pointer to this component, which must therefore outlive the queued
    // draw.
    RenderObj_AddCB(9, 0, DrawCB, this, mpOwner->GetCompPos());
  }
  return 0;
}

// An icon fading out is saved as gone, the state its fade was leading to.
void* HintIconComponent::PersistenceSave(void* p) { return Persist_PutU32(p, (mExists && !mFadingOut) ? 1 : 0); }

void* HintIconComponent::PersistenceLoad(void* p) {
  u32 exists;
  p = Persist_GetU32(p, &exists);
  mExists = exists ? 1 : 0;
  return p;
}

void HintIconComponent::PersistenceReset() {
  mExists = mSettings.existsAtStart ? 1 : 0;
  if (mFadingOut) mFadeTimer = mSettings.fadeTime;
}
