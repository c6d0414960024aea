// The mesh effect components (see mesheffect.h).

#include "components/mesheffect.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "components/archetypes.h"
#include "components/datacaps.h"
#include "components/meshdraw.h"
#include "core/brixfrustum.h"
#include "core/brixmtx.h"
#include "core/db.h"
#include "core/hostnames.h"
#include "core/streamunittypes.h"
#include "gfx/gl.h"
#include "gfx/lightmgr.h"
#include "gfx/lightstate.h"
#include "gfx/matrix.h"
#include "gfx/mesh3d_wii.h"
#include "gfx/rendermgr.h"
#include "gfx/scene.h"
#include "host/mtx.h"
#include "host/os.h"

// Four components draw one mesh, or one mesh of a list, with an effect on top of their container's
// world matrix. Init finds the meshes, Message and the persistence calls flip state bits or words,
// Update turns that state and the elapsed time into a matrix or frame, and Render draws with the
// result. Render pass 0 draws at once, while other passes cull first and queue a draw for later,
// so the queued draw sees the component's state at the time it runs. The flip-book and the shear
// share a two-bit scheme: a KEEP bit asks the next Update to run, and that Update sets it again to
// go on.
const ComponentStructDescEntry MeshAnimComponent::aStructDesc[NUM_FIELDS] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},     // playing at start
    {0x8541406C, CSD_INT, 4, 0, nullptr, 0},     // start message
    {0xF7BE9018, CSD_INT, 8, 0, nullptr, 0},     // stop message
    {0xB63A6DA6, CSD_LIST, 12, 0, nullptr, 0},   // mesh ids
    {0xD4538CAC, CSD_FLOAT, 16, 0, nullptr, 0},  // frame time
    {0x926BEDFC, CSD_FLOAT, 20, 0, nullptr, 0},  // wobble
    {0xC806A61B, CSD_INT, 24, 0, nullptr, 0},    // loop
};

const ComponentStructDescEntry MeshBlinkingComponent::aStructDesc[NUM_FIELDS] = {
    {0x462CE4F5, CSD_POSQUAT, 0, 0, nullptr, 0},  // offset
    {0x8DDAF3EE, CSD_INT, 28, 0, nullptr, 0},     // visible at start
    {0x750F694A, CSD_INT, 32, 0, nullptr, 0},     // show message
    {0xA3911CA7, CSD_INT, 36, 0, nullptr, 0},     // hide message
    {0xACD1EBB8, CSD_INT, 40, 0, nullptr, 0},     // mesh id
    {0xFEBBB42D, CSD_INT, 44, 0, nullptr, 0},     // start-blinking message
    {0x772C6422, CSD_INT, 48, 0, nullptr, 0},     // stop-blinking message
    {0x957FD4B0, CSD_FLOAT, 52, 0, nullptr, 0},   // half-period
    {0x6E756C9E, CSD_INT, 56, 0, nullptr, 0},     // visible after blinking
};

const ComponentStructDescEntry MeshRotateComponent::aStructDesc[NUM_FIELDS] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},     // shown at start
    {0x750F694A, CSD_INT, 4, 0, nullptr, 0},     // show message
    {0xA3911CA7, CSD_INT, 8, 0, nullptr, 0},     // hide message
    {0xACD1EBB8, CSD_INT, 12, 0, nullptr, 0},    // mesh id
    {0xD53154E5, CSD_ANGLE, 16, 0, nullptr, 0},  // spin speed
};

const ComponentStructDescEntry MeshShearingComponent::aStructDesc[NUM_FIELDS] = {
    {0x8056B5B7, CSD_FLOAT, 0, 0, nullptr, 0},  // amplitude
    {0x440E3A6A, CSD_FLOAT, 4, 0, nullptr, 0},  // damping
    {0x267FB813, CSD_FLOAT, 8, 0, nullptr, 0},  // angular frequency
    {0xABCB05F5, CSD_INT, 12, 0, nullptr, 0},   // shear row 2
    {0x96AB2C45, CSD_INT, 16, 0, nullptr, 0},   // shear row 0
    {0xD10B5695, CSD_INT, 20, 0, nullptr, 0},   // shear row 1
    {0x8DDAF3EE, CSD_INT, 24, 0, nullptr, 0},   // wobbling at start
    {0x8541406C, CSD_INT, 28, 0, nullptr, 0},   // start message
    {0xF7BE9018, CSD_INT, 32, 0, nullptr, 0},   // stop message
};

namespace {

ComponentFactoryOf<MeshAnimComponent> gAnimFactory;
ComponentFactoryOf<MeshBlinkingComponent> gBlinkingFactory;
ComponentFactoryOf<MeshRotateComponent> gRotateFactory;
ComponentFactoryOf<MeshShearingComponent> gShearingFactory;

const Mtx_t kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// out = a x b (a applied first).
void Concat(const Mtx_t* a, const Mtx_t* b, Mtx_t* out) { PSMTX44Concat(a->m, b->m, out->m); }

// The mesh unit of an id, or of the container's ROM-instance mesh for 0.
Mesh3dStr* CreateUnit(ComponentContainer* owner, u32 id) {
  // If the container has no mesh entry either, the id stays 0 and the result is null, which is why
  // the users of mpMesh test it before drawing.
  return MeshDraw_Take(id ? id : MeshDraw_ContainerMesh(owner));
}

// The flip-book's and the shear's image and reset: the on word starts or stops.
template <class T>
void StartOrStop(T* c, bool on) {
  if (on) {
    c->Start();
  } else {
    c->Stop();
  }
}

// Matrices here act on row vectors, so row 3 holds the translation and its first three floats can
// be read as a position.
const V_t* PosOf(const Mtx_t* m) { return reinterpret_cast<const V_t*>(m->m[3]); }

}  // namespace

// Does nothing when run. A reference to it from another unit makes the linker pull this object out
// of a static library, and the four factory objects above come with it.
void MeshEffectFactoriesForceLink() {}

// ---- MeshAnimComponent ----------------------------------------------------------------

void MeshAnimComponent::Init() {
  // rand() % 101 - 50 gives -50..50 and the factor 0.02 scales that to -1..1, so the roll lies
  // within plus or minus wobble. With wobble 0.1 and a remainder of 75 the roll is 0.1 * 0.02 * 25
  // = 0.05 radians. It is drawn once per Init and kept in mRollMtx.
  float roll = mSettings.wobble * 0.02f * (float)(rand() % 101 - 50);
  Mtx_EulerZ(&mRollMtx, roll);
  // The roll comes first, so it turns the mesh about its own Z axis before the container places
  // it.
  Concat(&mRollMtx, mpOwner->GetCompMtx(), &mRenderMtx);
  u32 n = Component_ListCount(mSettings.meshes);
  if (n > MAX_FRAMES) {
    OSReport("MeshAnimComponent: %u frames, the first %u kept\n", n, MAX_FRAMES);
    n = MAX_FRAMES;
  }
  mNumFrames = n;
  // A positive frame time below the cap would step without end.
  if (mSettings.frameTime > 0.0f && mSettings.frameTime < MESHANIM_MIN_FRAME_TIME) {
    OSReport("MeshAnimComponent::Init - Error, %08x: frame time %g is below its cap %g, raised\n", (u32)GetName(),
             (double)mSettings.frameTime, (double)MESHANIM_MIN_FRAME_TIME);
    mSettings.frameTime = MESHANIM_MIN_FRAME_TIME;
  }
  for (u32 i = 0; i < n; i++) {
    const u32 frame = ComponentList_Word(mSettings.meshes.get(), i);
    // A null entry keeps its slot and its share of time in the sequence; Update leaves it culled
    // and Draw skips it.
    mapFrames[i] = static_cast<Mesh3d_Wii*>(DB_GetMesh3d(frame));
    // Host: a frame that names nothing is named, with the archetype's setting.
    if (!mapFrames[i]) HostSettingLack("mesh", frame, "flip_meshes");
  }
}

void MeshAnimComponent::Start() {
  // Only a looping flip-book ignores a second start; one that plays once goes back to frame 0.
  if (IsOn() && mSettings.loop) return;
  // PLAYING is left to the next Update, so a flip-book started from rest draws nothing until that
  // Update has run.
  mBits |= KEEP_PLAYING;
  mFrame = 0;
  mTimer = 0.0f;
}

void MeshAnimComponent::Message(int msg) {
  if (msg == 0) return;
  if (msg == mSettings.startMessage || msg == mSettings.stopMessage) HostActed();
  if (msg == mSettings.startMessage) {
    Start();
  } else if (msg == mSettings.stopMessage) {
    Stop();
  }
}

void MeshAnimComponent::Update(float dt) {
  Component::Update(dt);
  bool playing = (mBits & KEEP_PLAYING) != 0;
  // Both bits are taken down and put back only if playback goes on. Stop clears KEEP_PLAYING
  // between updates, which makes the next Update return just below.
  mBits &= ~(KEEP_PLAYING | PLAYING);
  if (!playing) return;
  // Culled is the default; only a present frame whose sphere meets the screen frustum clears it.
  // The sphere is centred on the matrix translation, and a frame without data counts as a point of
  // radius 0.
  mBits |= PLAYING | CULLED;
  if (mFrame < mNumFrames && mapFrames[mFrame]) {
    Sphere s{*PosOf(&mRenderMtx), mapFrames[mFrame]->data ? mapFrames[mFrame]->data->sphere.radius : 0.0f};
    if (Frustum_x_Sphere(&Meadow_ScreenFrustum, &s)) mBits &= ~CULLED;
  }
  if (mpOwner->IsMovable()) Concat(&mRollMtx, mpOwner->GetCompMtx(), &mRenderMtx);
  // A frame time that is not positive steps one frame per update (the
  // loop below would never end).
  float frameTime = mSettings.frameTime > 0.0f ? mSettings.frameTime : 0.0f;
  bool stepOnce = frameTime <= 0.0f;
  // A long frame steps at most once round the frames; the rest of its time is dropped.
  if (!stepOnce && mTimer > frameTime * (f32)(mNumFrames + 1)) mTimer = fmodf(mTimer, frameTime);
  while (playing && (stepOnce || mTimer >= frameTime)) {
    mFrame++;
    mTimer -= frameTime;
    if (!mReported)
      OSReport("MeshAnimComponent: %08x frame %u of %u\n", (u32)(mpOwner ? mpOwner->GetName() : 0), mFrame, mNumFrames);
    mReported = true;
    if (mFrame >= mNumFrames) {
      // The index wraps even when playback ends here, so it stays in range for a list that is not
      // empty. An empty list ends at its first step unless it loops.
      mFrame = 0;
      if (!mSettings.loop) playing = false;
    }
    if (stepOnce) break;
  }
  if (playing) {
    mBits |= KEEP_PLAYING;
  } else {
    // Clearing PLAYING in the same update makes IsOn false at once, so IsDead reports the end
    // without waiting for another update.
    mBits &= ~PLAYING;
  }
  // The time is added after the steps, so this update's dt counts at the next one. At 0.1 s a
  // frame and a dt of 0.06, the updates after a start see 0, 0.06 and 0.12, and the third one
  // steps.
  mTimer += dt;
}

void MeshAnimComponent::Draw() {
  // Tested when the draw runs, so a flip-book stopped after it was queued draws nothing. The index
  // test covers an empty list.
  if (!(mBits & PLAYING) || mFrame >= mNumFrames) return;
  // Frames are drawn without fog; the state found here is put back afterwards so that later draws
  // keep theirs.
  bool fog = glIsEnabled(GL_FOG) != 0;
  if (fog) glDisable(GL_FOG);
  glPushMultMatrixf(&mRenderMtx.m[0][0]);
  if (mapFrames[mFrame]) Mesh3d_Render(mapFrames[mFrame]);
  glPopMatrix();
  if (fog) glEnable(GL_FOG);
}

void MeshAnimComponent::DrawCB(void* user) { static_cast<MeshAnimComponent*>(user)->Draw(); }

int MeshAnimComponent::Queue(u16 flags) {
  // CULLED is refreshed only by an Update that plays. A stopped flip-book keeps its last value and
  // may still be queued, in which case Draw returns early.
  if (mBits & CULLED) return 0;
  HostActed();  // queued to be drawn
  RenderObj_AddCB(9, flags, DrawCB, this, mpOwner->GetCompPos());
  return 2;
}

int MeshAnimComponent::Render(int pass) {
  // The immediate pass does not look at CULLED; Draw itself still demands PLAYING.
  if (pass == 0) {
    HostActed();  // drawn now
    Draw();
    return 1;
  }
  return Queue(0);
}

int MeshAnimComponent::RenderFinishingMove() { return Queue(RENDEROBJ_FINISHMOVE_HIDDEN); }

// Only on or off is saved, not the frame or the timer, so a stopped flip-book that is loaded as on
// begins again at frame 0.
void* MeshAnimComponent::PersistenceSave(void* p) { return Persist_PutU32(p, IsOn() ? 1 : 0); }

void* MeshAnimComponent::PersistenceLoad(void* p) {
  u32 on;
  p = Persist_GetU32(p, &on);
  StartOrStop(this, on != 0);
  return p;
}

void MeshAnimComponent::PersistenceReset() { StartOrStop(this, mSettings.playingAtStart != 0); }

// ---- MeshBlinkingComponent ------------------------------------------------------------

MeshBlinkingComponent::~MeshBlinkingComponent() { MeshDraw_Release(mpMesh); }

void MeshBlinkingComponent::UpdateRenderMtx() {
  Mtx_t offset;
  Mtx_QV(&offset, &mSettings.orientation, &mSettings.position);
  // The offset is applied first, in the container's space, so it turns and moves with the
  // container.
  Concat(&offset, mpOwner->GetCompMtx(), &mRenderMtx);
}

void MeshBlinkingComponent::Init() {
  // A second Init keeps the unit already held; taking another would lose the pointer the
  // destructor releases.
  if (!mpMesh) mpMesh = CreateUnit(mpOwner, (u32)mSettings.meshId);
  UpdateRenderMtx();
}

// The final visibility comes from the settings, not from the phase the blink had reached. This
// holds even if the mesh was not blinking when the stop message came.
void MeshBlinkingComponent::StopBlinking() {
  mBlinking = 0;
  mTimer = 0.0f;
  mVisible = mSettings.visibleAfterBlinking ? 1 : 0;
}

void MeshBlinkingComponent::Message(int msg) {
  if (msg == 0) return;
  if (msg == mSettings.showMessage || msg == mSettings.hideMessage || msg == mSettings.startBlinkingMessage ||
      msg == mSettings.stopBlinkingMessage)
    HostActed();
  if (msg == mSettings.showMessage) {
    mVisible = 1;
  } else if (msg == mSettings.hideMessage) {
    mVisible = 0;
  }
  // A separate test, not a further else, so one message id may both show the mesh and start the
  // blinking. Starting leaves mVisible as it is; the first toggle comes a half-period later.
  if (msg == mSettings.startBlinkingMessage) {
    mBlinking = 1;
    mTimer = mSettings.halfPeriod;
  } else if (msg == mSettings.stopBlinkingMessage) {
    StopBlinking();
  }
}

void MeshBlinkingComponent::Update(float dt) {
  Component::Update(dt);
  if (mpOwner->IsMovable()) UpdateRenderMtx();
  if (!mBlinking) return;
  mTimer -= dt;
  if (mTimer <= 0.0f) {
    mVisible = mVisible ? 0 : 1;
    // The timer restarts at the full half-period and any overrun is dropped, so an update toggles
    // at most once. With 0.5 s and a dt of 0.2 the timer goes 0.3, 0.1, -0.1 and the toggle falls
    // at 0.6 s.
    mTimer = mSettings.halfPeriod;
    if (!mReported) OSReport("MeshBlinkingComponent: %08x blinks\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
    mReported = true;
  }
}

int MeshBlinkingComponent::CullAgainstFrustum6(const Frustum6* frustum) {
  return mpMesh ? mpMesh->CullAgainstFrustum6(&mRenderMtx, frustum) : 0;
}

int MeshBlinkingComponent::Render(int pass) {
  // The immediate pass draws without asking about visibility or culling; the queued pass below
  // needs both.
  if (pass == 0) {
    if (mpMesh) {
      HostActed();  // drawn now
      mpMesh->RenderNow(&mRenderMtx);
    }
    return 1;
  }
  int cull = mpMesh ? mpMesh->Cull(&mRenderMtx) : 0;
  if (mpMesh && mVisible && cull) {
    HostActed();  // queued to be drawn
    mpMesh->RenderDelayed(&mRenderMtx, 5, cull == 1 ? 1 : 0);
    // Shadow maps are gathered only for an opaque mesh that was queued, and maps not drawn this
    // frame are listed too.
    if (!mpMesh->isTranslucent()) MeshDraw_ReceiveShadows(mpMesh, &mRenderMtx, false);
  }
  // The cull result is returned even when the mesh is hidden and nothing was queued.
  return cull;
}

// The two halves fill the 4 bytes that PersistenceSize promises. The timer is not stored, and a
// load leaves it as it was.
void* MeshBlinkingComponent::PersistenceSave(void* p) {
  u8* b = static_cast<u8*>(p);
  WriteBE16(b, (u16)mVisible);
  WriteBE16(b + 2, (u16)mBlinking);
  return b + 4;
}

void* MeshBlinkingComponent::PersistenceLoad(void* p) {
  u8* b = static_cast<u8*>(p);
  mVisible = (s16)ReadBE16(b);
  mBlinking = (s16)ReadBE16(b + 2);
  return b + 4;
}

// ---- MeshRotateComponent --------------------------------------------------------------

MeshRotateComponent::MeshRotateComponent(int name, ComponentContainer* owner, const void* defaults)
    : ComponentWith(name, owner, defaults), mOwnMtx(kIdentity), mpVisual(&mOwnMtx) {}

// Both the mesh unit and the light state belong to this component; a matrix given through
// SetVisualMtx does not and is left alone.
MeshRotateComponent::~MeshRotateComponent() {
  MeshDraw_Release(mpMesh);
  LightMgr::DeleteLightState(mpLightState);
}

void MeshRotateComponent::Init() {
  if (!mpMesh) mpMesh = CreateUnit(mpOwner, (u32)mSettings.meshId);
}

void MeshRotateComponent::Message(int msg) {
  if (msg == 0) return;
  if (msg == mSettings.showMessage || msg == mSettings.hideMessage) HostActed();
  if (msg == mSettings.showMessage) {
    mBits |= SHOWN;
    OSReport("MeshRotateComponent: %08x shown\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
  } else if (msg == mSettings.hideMessage) {
    mBits &= (u8)~SHOWN;
    OSReport("MeshRotateComponent: %08x hidden\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
  }
}

// The pointer is kept, not a copy, so the given matrix must outlive its use here or be replaced
// with null first. While it is set the angle stands still, and null lets the spin go on from that
// angle.
void MeshRotateComponent::SetVisualMtx(const Mtx_t* m) {
  if (m) {
    mpVisual = m;
    mBits &= (u8)~OWN_MATRIX;
  } else {
    mpVisual = &mOwnMtx;
    mBits |= OWN_MATRIX;
  }
}

void MeshRotateComponent::Update(float dt) {
  Component::Update(dt);
  // The light state needs the mesh data, which may not be there at Init, so this waits until
  // Mesh() gives it. The bit is set whatever the outcome: a mesh that gets no light state is not
  // tried again.
  if (!(mBits & LOAD_HANDLED) && mpMesh && mpMesh->Mesh()) {
    mBits |= LOAD_HANDLED;
    mpLightState = MeshDraw_NewLightState(mpMesh, mpOwner->IsMovable(), mpOwner->GetCompPos());
  }
  if (mBits & OWN_MATRIX) {
    mAngle += mSettings.speed * dt;
    if (!mReported && mAngle != 0.0f && mpMesh && mpMesh->Mesh()) {
      OSReport("MeshRotateComponent: %08x spins (%g degrees a second)\n", (u32)(mpOwner ? mpOwner->GetName() : 0),
               mSettings.speed * 57.29578f);
      mReported = true;
    }
    Mtx_t spin;
    Mtx_EulerY(&spin, mAngle);
    // The spin comes before the container's matrix, so the mesh turns about its own Y axis
    // wherever the container stands.
    Concat(&spin, mpOwner->GetCompMtx(), &mOwnMtx);
  }
  // Runs after the own matrix is rebuilt, so the lights are worked out for the place where the
  // mesh will be drawn.
  if (mpLightState) mpLightState->Update(mpVisual, dt);
}

void MeshRotateComponent::LitDrawCB(void* user) {
  auto* r = static_cast<MeshRotateComponent*>(user);
  MeshDraw_Lit(r->mpMesh, r->mpLightState, r->mpVisual);
}

int MeshRotateComponent::Render(int pass) {
  // A hidden mesh is skipped in the immediate pass as well.
  if (!mpMesh || !(mBits & SHOWN)) return 0;
  if (pass == 0) {
    HostActed();  // drawn now
    MeshDraw_Lit(mpMesh, mpLightState, mpVisual);
    return 1;
  }
  int cull = mpMesh->Cull(mpVisual);
  if (cull) {
    HostActed();  // queued to be drawn
    u16 flags = cull == 1 ? 1 : 0;
    // A lit mesh goes through the callback because its lights must be switched on around the draw
    // itself. Without a light state the mesh unit can queue its own draw.
    if (mpLightState) {
      RenderObj_AddCB(8, flags, LitDrawCB, this, mpOwner->GetCompPos());
    } else {
      mpMesh->RenderDelayed(mpVisual, 8, flags);
    }
  }
  return cull;
}

// The angle is not part of the image; a load changes only the SHOWN bit and lets the spin run on.
void* MeshRotateComponent::PersistenceSave(void* p) { return Persist_PutU32(p, (mBits & SHOWN) ? 1 : 0); }

void* MeshRotateComponent::PersistenceLoad(void* p) {
  u32 shown;
  p = Persist_GetU32(p, &shown);
  if (shown) {
    mBits |= SHOWN;
  } else {
    mBits &= (u8)~SHOWN;
  }
  // Host: the log shows what a saved game brought back.
  OSReport("MeshRotateComponent: %08x restored %s\n", (u32)(mpOwner ? mpOwner->GetName() : 0),
           shown ? "shown" : "hidden");
  return p;
}

void MeshRotateComponent::PersistenceReset() {
  if (mSettings.shownAtStart) {
    mBits |= SHOWN;
  } else {
    mBits &= (u8)~SHOWN;
  }
}

// ---- MeshShearingComponent ------------------------------------------------------------

MeshShearingComponent::MeshShearingComponent(int name, ComponentContainer* owner, const void* defaults)
    : ComponentWith(name, owner, defaults), mRenderMtx(kIdentity), mShearMtx(kIdentity) {}

MeshShearingComponent::~MeshShearingComponent() { MeshDraw_Release(mpMesh); }

void MeshShearingComponent::Init() {
  if (!mpMesh) mpMesh = CreateUnit(mpOwner, (u32)mSettings.meshId);
  // Until a wobble has updated the matrix, Render draws the mesh unsheared at this place.
  mRenderMtx = *mpOwner->GetCompMtx();
}

void MeshShearingComponent::Start() {
  // Outside Update, WOBBLING is set only together with KEEP_WOBBLING, so a running wobble needs no
  // new request. Its time still goes back to 0, which brings back the full amplitude.
  if (!(mBits & WOBBLING)) mBits |= KEEP_WOBBLING;
  mTime = 0.0f;
}

void MeshShearingComponent::Message(int msg) {
  if (msg == 0) return;
  if (msg == mSettings.startMessage || msg == mSettings.stopMessage) HostActed();
  if (msg == mSettings.startMessage) {
    Start();
    OSReport("MeshShearingComponent: %08x starts wobbling\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
  } else if (msg == mSettings.stopMessage) {
    Stop();
    OSReport("MeshShearingComponent: %08x stops wobbling\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
  }
}

void MeshShearingComponent::Update(float dt) {
  Component::Update(dt);
  bool wobbling = (mBits & KEEP_WOBBLING) != 0;
  mBits &= ~(KEEP_WOBBLING | WOBBLING);
  // Without a mesh the request is dropped here, so the component counts as off after its first
  // update.
  if (!wobbling || !mpMesh) return;
  mBits |= WOBBLING;
  mTime += dt;
  if (!mReported && mpMesh->Mesh()) {
    OSReport("MeshShearingComponent: %08x wobbles\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
    mReported = true;
  }
  // A sine that dies away: amplitude * e^(-damping * t / 2) * sin(frequency * t). With amplitude
  // 0.2, damping 2 and frequency 3.1416, at 0.5 s the decay is 0.607 and the sine 1, so s is about
  // 0.121.
  float s = mSettings.amplitude * expf(-mSettings.damping * mTime / 2.0f) * sinf(mSettings.frequency * mTime);
  // Each flag puts s into one row, and rows not chosen keep the identity they were built with. Row
  // 2 adds s * z to x, row 0 adds s * x to y and row 1 adds s * y to z. With s = 0.1 and only row
  // 2 chosen, a point at z = 2 moves 0.2 along x.
  if (mSettings.shearRow2) {
    mShearMtx.m[2][0] = s;
    mShearMtx.m[2][1] = 0;
    mShearMtx.m[2][2] = 1;
    mShearMtx.m[2][3] = 0;
  }
  if (mSettings.shearRow0) {
    mShearMtx.m[0][0] = 1;
    mShearMtx.m[0][1] = s;
    mShearMtx.m[0][2] = 0;
    mShearMtx.m[0][3] = 0;
  }
  if (mSettings.shearRow1) {
    mShearMtx.m[1][0] = 0;
    mShearMtx.m[1][1] = 1;
    mShearMtx.m[1][2] = s;
    mShearMtx.m[1][3] = 0;
  }
  Concat(&mShearMtx, mpOwner->GetCompMtx(), &mRenderMtx);
  // Set again however small s has become: the decay never ends the wobble, only Stop does.
  mBits |= KEEP_WOBBLING;
}

void MeshShearingComponent::DrawCB(void* user) {
  auto* c = static_cast<MeshShearingComponent*>(user);
  // mpMesh needs no test here, since Render queues this callback only with a mesh and Init does
  // not replace one.
  c->mpMesh->RenderNow(&c->mRenderMtx);
}

int MeshShearingComponent::Render(int pass) {
  if (!mpMesh) return 0;
  if (pass == 0) {
    HostActed();  // drawn now
    mpMesh->RenderNow(&mRenderMtx);
    return 1;
  }
  // Culling uses the container's matrix without the shear, while the draw uses mRenderMtx.
  int cull = mpMesh->Cull(mpOwner->GetCompMtx());
  if (cull) {
    HostActed();  // queued to be drawn
    RenderObj_AddCB(8, cull == 1 ? 1 : 0, DrawCB, this, mpOwner->GetCompPos());
  }
  return cull;
}

void* MeshShearingComponent::PersistenceSave(void* p) { return Persist_PutU32(p, IsOn() ? 1 : 0); }

void* MeshShearingComponent::PersistenceLoad(void* p) {
  u32 on;
  p = Persist_GetU32(p, &on);
  // The time is not saved, so a wobble loaded as on starts from time 0, even if one was already
  // running.
  StartOrStop(this, on != 0);
  return p;
}

void MeshShearingComponent::PersistenceReset() { StartOrStop(this, mSettings.wobblingAtStart != 0); }
