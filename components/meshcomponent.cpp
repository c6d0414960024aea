// MeshComponent and its factory (see meshcomponent.h).

#include "components/meshcomponent.h"

#include <cstring>

#include "components/meshdraw.h"
#include "core/streamunittypes.h"
#include "gfx/gl.h"
#include "gfx/lightmgr.h"
#include "gfx/lightstate.h"
#include "gfx/mesh3d_wii.h"
#include "gfx/rendermgr.h"
#include "host/os.h"

// Shows, fades and draws one mesh for its container, driven by a settings record whose fields this
// table maps to byte offsets. LoadParams has to run before Init, which reads the record to take
// the mesh and pick a render bin. Update waits for the mesh to resolve, then prepares its lighting
// once and steps the running fade. Render culls the mesh and queues callbacks that return to
// LitDraw or FadingDraw when the bins are drawn. The visible bit, fade state and fade timer are
// shared by messages, updates, drawing and persistence.
const ComponentStructDescEntry MeshComponent::aStructDesc[NUM_FIELDS] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},     // visible at start
    {0x750F694A, CSD_INT, 4, 0, nullptr, 0},     // show message
    {0xA3911CA7, CSD_INT, 8, 0, nullptr, 0},     // hide message
    {0xACD1EBB8, CSD_INT, 12, 0, nullptr, 0},    // mesh id
    {0x0597DE41, CSD_INT, 16, 0, nullptr, 0},    // fade-out message
    {0x3FE4F6D6, CSD_INT, 20, 0, nullptr, 0},    // fade-out ended message
    {0x5E0393BD, CSD_FLOAT, 24, 0, nullptr, 0},  // fade-out time
    {0xE43374CD, CSD_FLOAT, 28, 0, nullptr, 0},  // faded alpha
    {0x2E2F2266, CSD_INT, 32, 0, nullptr, 0},    // fade out when shown
    {0xCE2C3D39, CSD_INT, 36, 0, nullptr, 0},    // fade-in message
    {0xE5B40266, CSD_INT, 40, 0, nullptr, 0},    // fade-in ended message
    {0xF465B2B5, CSD_FLOAT, 44, 0, nullptr, 0},  // fade-in time
    {0x6E3BE7FD, CSD_INT, 48, 0, nullptr, 0},    // fade in when shown
    {0x2D393803, CSD_INT, 52, 0, nullptr, 0},    // render-bin keyword
    {0x9E7E4E69, CSD_INT, 56, 0, nullptr, 0},    // does not receive shadows
    {0x22DD937E, CSD_INT, 60, 0, nullptr, 0},    // does not cast shadows
};

namespace {

// Read in place of a missing record: it names no mesh and no messages, and asks for no fades.
const MeshComponentSettings kNoSettings = {};

struct BinKeyword {
  u32 hash;
  u8 bin;
  u8 flags;
};
// Keywords may share a bin and differ in flags: 0x491864D6 and 0xF265D3CF both give bin 5, with
// flags 2 and 4. Bit 0 stays clear in all of them because Render adds the cull result there.
const BinKeyword kBinKeywords[] = {
    {0x30CF19B2, 2, 0}, {0xA7FF8368, 3, 0}, {0x4A0BDF97, 3, 0}, {0x4EF0C5B0, 4, 0},  {0x491864D6, 5, 2},
    {0xF265D3CF, 5, 4}, {0xC84A24A7, 6, 0}, {0xD0E0396A, 9, 0}, {0xB762D672, 10, 0},
};

// Textures whose first material draws without depth writes in bin 13.
const u32 kOverlayTextures[] = {0xFE0582A1, 0xCA163D83, 0xF7761433, 0x4556C823};

// The remaining part of a fade of time total that starts where another of
// time other (with timer left) stands; the whole fade when nothing runs.
float ReverseTimer(float total, float timer, float other) {
  // Keeps the alpha from jumping when a fade turns round. With a 4 s fade in that has 1 s left,
  // 3/4 is done, so a 2 s fade out gets 2 * (1 - 1/4) = 1.5 s, which is also 3/4 of its way from
  // the end.
  if (timer > 0.0f && other > 0.0f) return total * (1.0f - timer / other);
  return total;
}

MeshComponentFactory gFactory;

}  // namespace

// Empty on purpose: a reference to it makes the linker keep this object file, and with it
// gFactory, whose constructor registers the factory.
void MeshComponentFactoryForceLink() {}

// ---- MeshComponent ------------------------------------------------------------------

MeshComponent::MeshComponent(int name, ComponentContainer* owner, const MeshComponentSettings* defaults)
    : Component(name, owner), mpSettings(const_cast<MeshComponentSettings*>(defaults)) {}

MeshComponent::~MeshComponent() {
  PreDestroy();
  // Defaults handed to the constructor are only borrowed; just the copy made by LoadParams is
  // freed.
  if (mStateBits & OWNS_SETTINGS) delete mpSettings;
}

// The pointers are cleared because the destructor calls this again and must not release the same
// mesh twice.
void MeshComponent::PreDestroy() {
  MeshDraw_Release(mpMesh);
  mpMesh = nullptr;
  LightMgr::DeleteLightState(mpLightState);
  mpLightState = nullptr;
}

void MeshComponent::LoadParams(const ComponentHeader* header, int fromArchetype) {
  MeshComponentSettings* s = new (std::nothrow) MeshComponentSettings;
  if (!s) {
    OSReport("MeshComponent: no memory for the settings of %08x\n", (u32)GetName());
    return;
  }
  *s = mpSettings ? *mpSettings : kNoSettings;
  // The old record may go only now, since the new one was just copied from it.
  if (mStateBits & OWNS_SETTINGS) delete mpSettings;
  mpSettings = s;
  // Clearing LOAD_HANDLED lets the next Update with a resolved mesh run its one-time step again.
  mStateBits = (u8)((mStateBits | OWNS_SETTINGS) & ~LOAD_HANDLED);
  Component_InitStruct(s, header, NUM_FIELDS, aStructDesc, GetName(), mpOwner ? mpOwner->GetName() : 0, fromArchetype);
}

void MeshComponent::Init() {
  const MeshComponentSettings& s = mpSettings ? *mpSettings : kNoSettings;
  u32 id = (u32)s.meshId;
  if (!id) id = MeshDraw_ContainerMesh(mpOwner);
  // A repeated Init keeps the mesh it has, so one reference is taken and PreDestroy's single
  // release matches it.
  if (id && !mpMesh) {
    mpMesh = MeshDraw_Take(id);
    // Run at once for a unit already resolved, else when it resolves.
    if (mpMesh && s.noReceiveShadows)
      mpMesh->AddResolveCallback(Mesh3dStr::MeshDoNotReceiveShadowsCallback, mpMesh, this);
    if (mpMesh && s.noCastShadows) mpMesh->AddResolveCallback(Mesh3dStr::MeshDoNotCastShadowsCallback, mpMesh, this);
  }
  mRenderBin = 0;
  mRenderFlags = 0;
  // Host: a keyword of no bin draws by the default rule; said once.
  if (s.renderBinKeyword && !IsRenderBinKeyword((u32)s.renderBinKeyword))
    HostSettingLack("render bin", (u32)s.renderBinKeyword, "0x2D393803");
  // Without a match the bin stays 0, which makes Render choose by lighting and translucency.
  for (const BinKeyword& k : kBinKeywords) {
    if (k.hash == (u32)s.renderBinKeyword) {
      mRenderBin = k.bin;
      mRenderFlags = k.flags;
    }
  }
}

bool MeshComponent::IsRenderBinKeyword(u32 hash) {
  for (const BinKeyword& k : kBinKeywords)
    if (k.hash == hash) return true;
  return false;
}

bool MeshComponent::IsLoaded() const { return mpMesh && mpMesh->Mesh() != nullptr; }

bool MeshComponent::IsNeedUpdate() {
  const MeshComponentSettings& s = mpSettings ? *mpSettings : kNoSettings;
  // The light state is made by Update once the mesh resolves, so an answer asked for earlier can
  // still change from false to true.
  return mpLightState || s.fadeOutMessage || s.fadeOutWhenShown || s.fadeInWhenShown || s.fadeInMessage ||
         (mpOwner && mpOwner->IsMovable());
}

void MeshComponent::StartFadeOut() {
  const MeshComponentSettings& s = mpSettings ? *mpSettings : kNoSettings;
  mFadeState = FADE_OUT;
  mFadeTimer = ReverseTimer(s.fadeOutTime, mFadeTimer, s.fadeInTime);
}

// Neither this nor StartFadeOut sets VISIBLE: a hidden mesh stays hidden while its fade timer
// runs.
void MeshComponent::StartFadeIn() {
  const MeshComponentSettings& s = mpSettings ? *mpSettings : kNoSettings;
  mFadeState = FADE_IN;
  mFadeTimer = ReverseTimer(s.fadeInTime, mFadeTimer, s.fadeOutTime);
}

void MeshComponent::StartShownFade() {
  const MeshComponentSettings& s = mpSettings ? *mpSettings : kNoSettings;
  // Fading out wins when both are asked for. The full time is used, as a showing has no earlier
  // fade to continue.
  if (s.fadeOutWhenShown) {
    mFadeState = FADE_OUT;
    mFadeTimer = s.fadeOutTime;
  } else if (s.fadeInWhenShown) {
    mFadeState = FADE_IN;
    mFadeTimer = s.fadeInTime;
  }
}

void MeshComponent::Show() {
  mStateBits |= VISIBLE;
  mFadeState = FADE_NONE;
  mFadeTimer = 0.0f;
  StartShownFade();
}

void MeshComponent::Message(int msg) {
  // Unset message fields hold 0, so a message of 0 would match them all.
  if (!mpSettings || msg == 0) return;
  const MeshComponentSettings& s = *mpSettings;
  if (msg == s.showMessage) {
    HostActed();
    Show();
  } else if (msg == s.hideMessage) {
    HostActed();
    mStateBits &= (u8)~VISIBLE;
  }
  // Tested apart from show and hide, so one message can show the mesh and start a fade. If both
  // fade fields hold the same message, the fade in is started last and stays.
  if (msg == s.fadeOutMessage || msg == s.fadeInMessage) HostActed();
  if (msg == s.fadeOutMessage) StartFadeOut();
  if (msg == s.fadeInMessage) StartFadeIn();
}

void MeshComponent::Update(float dt) {
  Component::Update(dt);
  const MeshComponentSettings& s = mpSettings ? *mpSettings : kNoSettings;
  Mesh3d_Wii* mesh = mpMesh ? mpMesh->Mesh() : nullptr;
  // The mesh streams in at its own pace, so each update looks for it until this step has run once.
  if (!(mStateBits & LOAD_HANDLED) && mesh) {
    mStateBits |= LOAD_HANDLED;
    Mesh3dData_Wii* data = mesh->data.get();
    if (!mpLightState && mpOwner)
      mpLightState = MeshDraw_NewLightState(mpMesh, mpOwner->IsMovable(), mpOwner->GetCompPos());
    u32 tex = 0;
    if (data && data->numMaterials && Mesh3dData_GetTexNames(data, 1, &tex) == 1) {
      for (u32 t : kOverlayTextures) {
        if (tex == t) {
          data->materials->flags |= MESH3DMAT_NO_DEPTH;
          // Replaces the bin that Init chose from the keyword.
          mRenderBin = 13;
        }
      }
    }
  }
  if (mpLightState && mpOwner) mpLightState->Update(mpOwner->GetCompMtx(), dt);
  if (mFadeState == FADE_OUT) {
    mFadeTimer -= dt;
    if (mFadeTimer <= 0.0f) {
      // A fade to alpha 0 ends hidden; any other alpha is held, and the mesh goes on being drawn
      // at it. For a 0.5 s fade and steps of 0.2 s the timer goes 0.3, 0.1, -0.1, ending on the
      // third update.
      if (s.fadedAlpha == 0.0f) {
        mFadeState = FADE_NONE;
        mStateBits &= (u8)~VISIBLE;
      } else {
        mFadeState = FADE_HELD;
      }
      // Sent after the new state is stored, so that a reaction which starts another fade is not
      // overwritten.
      if (s.fadeOutEndedMessage && mpOwner) mpOwner->SendMsg(s.fadeOutEndedMessage, 0);
    }
  }
  if (mFadeState == FADE_IN) {
    mFadeTimer -= dt;
    if (mFadeTimer <= 0.0f) {
      mFadeState = FADE_NONE;
      if (s.fadeInEndedMessage && mpOwner) mpOwner->SendMsg(s.fadeInEndedMessage, 0);
    }
  }
}

float MeshComponent::GetAlpha() const {
  const MeshComponentSettings& s = mpSettings ? *mpSettings : kNoSettings;
  float faded = s.fadedAlpha;
  if (mFadeState == FADE_IN) {
    // With faded alpha 0.2, a 2 s fade in and 0.5 s left, done is 0.75 and the alpha 0.2 + 0.8 *
    // 0.75 = 0.8. A fade time of 0 counts as finished and avoids the division.
    float done = s.fadeInTime > 0.0f ? 1.0f - mFadeTimer / s.fadeInTime : 1.0f;
    return faded + (1.0f - faded) * done;
  }
  if (mFadeState == FADE_OUT) {
    float left = s.fadeOutTime > 0.0f ? mFadeTimer / s.fadeOutTime : 0.0f;
    return faded + (1.0f - faded) * left;
  }
  return faded;
}

void MeshComponent::LitDraw() { MeshDraw_Lit(mpMesh, mpLightState, mpOwner->GetCompMtx()); }

// Needs an owner and a mesh, which Render has checked. The forced alpha, blending and lighting are
// switched back after the draw so that they do not leak into the next object.
void MeshComponent::FadingDraw() {
  bool lit = mpLightState && !MeshDraw_IsGameLock();
  if (lit) mpLightState->EnableLightsForRendering();
  glEnable(GL_BLEND);
  glBlendFunc(4, 5);  // source alpha, one minus source alpha
  glForceFixedAlphaEXT(GetAlpha());
  mpMesh->RenderNow(mpOwner->GetCompMtx());
  glForceFixedAlphaEXT(-1.0f);
  glDisable(GL_BLEND);
  if (lit) glDisable(GL_LIGHTING);
}

// The render queue holds a bare pointer to the component, so it must outlive the drawing of the
// bins it was queued in.
void MeshComponent::LitDrawCB(void* user) { static_cast<MeshComponent*>(user)->LitDraw(); }
void MeshComponent::FadingDrawCB(void* user) { static_cast<MeshComponent*>(user)->FadingDraw(); }

void MeshComponent::RenderNow() {
  if (mpOwner && mpMesh) mpMesh->RenderNow(mpOwner->GetCompMtx());
}

int MeshComponent::CullAgainstFrustum6(const Frustum6* frustum) {
  return mpOwner && mpMesh ? mpMesh->CullAgainstFrustum6(mpOwner->GetCompMtx(), frustum) : 0;
}

int MeshComponent::Render(int pass) {
  if (!mpOwner) return 0;
  const Mtx_t* world = mpOwner->GetCompMtx();
  // Pass 0 draws at once, with no culling and no look at VISIBLE; other passes cull and queue.
  if (pass == 0) {
    if (!mpMesh) return 1;
    HostActed();  // drawn now
    if (mRenderBin == 9) {
      FadingDraw();
    } else {
      LitDraw();
    }
    return 1;
  }
  int cull = mpMesh ? mpMesh->Cull(world) : 0;
  if (!cull) return 0;
  const V_t* pos = mpOwner->GetCompPos();
  bool translucent = mpMesh->isTranslucent() != 0;
  if (mStateBits & VISIBLE) {
    HostActed();  // queued to be drawn
    // Bin flags 4 with a cull result of 1 give 5; with a result of 2 they stay 4.
    u32 flags = mRenderFlags | (cull == 1 ? 1u : 0u);
    // A fade or held alpha comes before any chosen bin, because only FadingDraw applies the alpha.
    // Next come the chosen bin, then the lit and unlit defaults.
    if (mFadeState != FADE_NONE) {
      RenderObj_AddCB(9, (u16)flags, FadingDrawCB, this, pos);
    } else if (mRenderBin) {
      if (mpLightState) {
        RenderObj_AddCB(mRenderBin, (u16)flags, LitDrawCB, this, pos);
      } else {
        mpMesh->RenderDelayed(world, mRenderBin, flags);
      }
    } else if (mpLightState) {
      if (translucent) {
        RenderObj_AddCB(9, (u16)flags, LitDrawCB, this, pos);
      } else {
        RenderObj_AddCB(5, (u16)flags, LitDrawCB, this, nullptr);
      }
    } else {
      mpMesh->RenderDelayed(world, 5, flags);
    }
  }
  const MeshComponentSettings& s = mpSettings ? *mpSettings : kNoSettings;
  if (!s.noReceiveShadows && mFadeState == FADE_NONE && (!translucent || mRenderBin == 3)) {
    MeshDraw_ReceiveShadows(mpMesh, world, true);
  }
  return cull;
}

unsigned MeshComponent::PersistenceSize() {
  const MeshComponentSettings& s = mpSettings ? *mpSettings : kNoSettings;
  // A fade-in message alone needs no record, since it never changes VISIBLE.
  return (s.showMessage || s.hideMessage || s.fadeOutMessage) ? 4 : 0;
}

void* MeshComponent::PersistenceSave(void* p) {
  if (!PersistenceSize()) return p;
  const MeshComponentSettings& s = mpSettings ? *mpSettings : kNoSettings;
  u32 visible = (mStateBits & VISIBLE) ? 1 : 0;
  // The fade itself is not saved, so a mesh on its way to nothing would otherwise come back fully
  // shown.
  if (mFadeState == FADE_OUT && s.fadedAlpha <= 0.0f) visible = 0;
  return Persist_PutU32(p, visible);
}

void* MeshComponent::PersistenceLoad(void* p) {
  // Save wrote nothing in this case, so the pointer must not move; the start state is used
  // instead.
  if (!PersistenceSize()) {
    PersistenceReset();
    return p;
  }
  u32 visible;
  p = Persist_GetU32(p, &visible);
  mFadeState = FADE_NONE;
  mFadeTimer = 0.0f;
  if (visible) {
    Show();
  } else {
    mStateBits &= (u8)~VISIBLE;
  }
  return p;
}

void MeshComponent::PersistenceReset() {
  const MeshComponentSettings& s = mpSettings ? *mpSettings : kNoSettings;
  mFadeState = FADE_NONE;
  mFadeTimer = 0.0f;
  if (s.visibleAtStart) {
    Show();
  } else {
    mStateBits &= (u8)~VISIBLE;
  }
}

// ---- MeshComponentFactory ---------------------------------------------------------

MeshComponentFactory::MeshComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

bool MeshComponentFactory::Create() {
  if (!ComponentFactory::Create()) return false;
  ComponentFactoryMgr::Register(MeshComponent::TYPE, this);
  ArchetypeMgr::RegisterComponent(MeshComponent::TYPE, (int)sizeof(MeshComponentSettings), MeshComponent::aStructDesc,
                                  MeshComponent::NUM_FIELDS);
  for (int i = 0; i < NUM_PASSES; i++) {
    // Each list starts with a component that has no owner and no settings, so its head is never
    // null after success. Heads already made are kept if Create runs again.
    if (!mapActive[i]) mapActive[i] = new (std::nothrow) MeshComponent(0, nullptr, nullptr);
    if (!mapIdle[i]) mapIdle[i] = new (std::nothrow) MeshComponent(0, nullptr, nullptr);
    if (!mapActive[i] || !mapIdle[i]) return false;
  }
  return true;
}

Component* MeshComponentFactory::CreateComponent(int name, ComponentContainer* owner, void* defaults) {
  return new (std::nothrow) MeshComponent(name, owner, static_cast<const MeshComponentSettings*>(defaults));
}

void MeshComponentFactory::Update(float dt, int pass) {
  ComponentLists_Update<MeshComponent>(mapHeads[pass], mapActive[pass], mapIdle[pass], dt);
}
