// CutsceneComponent (see cutscenecomponent.h).

#include "player/cutscenecomponent.h"

#include "components/componentcontainermgr.h"
#include "player/cameracomponent.h"
#include "player/cutsceneingamemgr.h"
#include "player/playermgr.h"

// clang-format off
const ComponentStructDescEntry CutsceneComponent::aStructDesc[NUM_FIELDS] = {
    {0x8DDAF3EE, CSD_INT,   0,   0, nullptr, 0},  // on at start
    {0x8541406C, CSD_INT,   4,   0, nullptr, 0},  // start message
    {0xF7BE9018, CSD_INT,   8,   0, nullptr, 0},  // stop message
    {0x18069735, CSD_INT,   12,  0, nullptr, 0},  // finished message
    {0xE5057A82, CSD_INT,   16,  0, nullptr, 0},  // faded-out message
    {0xF95780B4, CSD_INT,   20,  0, nullptr, 0},  // camera-start message
    {0x871641F9, CSD_LIST,  24,  0, nullptr, 0},  // extra camera containers
    {0x3356F7D1, CSD_INT,   28,  0, nullptr, 0},  // include children
    {0x62A6DC27, CSD_INT,   32,  0, nullptr, 0},  // "priority"
    {0x5F035624, CSD_INT,   36,  0, nullptr, 0},  // pausable
    {0xC948BE5B, CSD_INT,   40,  0, nullptr, 0},  // skippable
    {0xB12E777F, CSD_INT,   44,  0, nullptr, 0},  // skippable when seen
    {0xB6848194, CSD_INT,   48,  0, nullptr, 0},  // end with cameras
    {0x82515E40, CSD_INT,   52,  0, nullptr, 0},  // blend in
    {0xC1898C6D, CSD_FLOAT, 56,  0, nullptr, 0},  // blend-in time
    {0x02FB66E2, CSD_INT,   60,  0, nullptr, 0},  // blend back
    {0x1802F71B, CSD_FLOAT, 64,  0, nullptr, 0},  // blend-back time
    {0xEF228BD3, CSD_INT,   68,  0, nullptr, 0},  // ray guard
    {0xAE1A008A, CSD_INT,   72,  0, nullptr, 0},  // "iswidescreen"
    {0xC12556CB, CSD_INT,   76,  0, nullptr, 0},  // letterbox ramp
    {0x108556E2, CSD_INT,   80,  0, nullptr, 0},  // overlay on
    {0x41C3B2CF, CSD_INT,   84,  0, nullptr, 0},  // HUD
    {0x4FF91CFD, CSD_INT,   88,  0, nullptr, 0},  // read by nothing here
    {0x6BEE8BFF, CSD_INT,   92,  0, nullptr, 0},  // weapons disabled
    {0xF10DDC61, CSD_INT,   96,  0, nullptr, 0},  // player control
    {0xA6EB8140, CSD_INT,   100, 0, nullptr, 0},  // player hidden
    {0x999E7055, CSD_INT,   104, 0, nullptr, 0},  // wait for idle
    {0x6E7C6486, CSD_INT,   108, 0, nullptr, 0},  // start fade in
    {0x2C64B7F1, CSD_INT,   112, 0, nullptr, 0},  // start fade out
    {0x568D7E82, CSD_FLOAT, 116, 0, nullptr, 0},  // start fade time
    {0x636F061C, CSD_INT,   120, 0, nullptr, 0},  // start fade colour
    {0x62EE2DEE, CSD_INT,   124, 0, nullptr, 0},  // end fade in
    {0x6F01CCD2, CSD_INT,   128, 0, nullptr, 0},  // end fade out
    {0x01973477, CSD_FLOAT, 132, 0, nullptr, 0},  // end fade time
    {0xAEEF1AC5, CSD_INT,   136, 0, nullptr, 0},  // end fade colour
};
// clang-format on

namespace {
class CutsceneComponentFactory : public ComponentFactoryOf<CutsceneComponent> {};
CutsceneComponentFactory gFactory;
}  // namespace

void CutsceneComponentFactoryForceLink() {}

void CutsceneComponent::Init() {
  mProblems = 0;
  mFinishedBefore = 0;
}

void CutsceneComponent::Message(int msg) {
  if (msg == mSettings.startMessage) {
    CutSceneInGameMgr::Start(this);
    if (!mSettings.startFadeOut) PlayerMgr::SetDontRender(mSettings.playerHidden);
  } else if (msg == mSettings.stopMessage) {
    CutSceneInGameMgr::Stop(0, this);
  }
}

void CutsceneComponent::PersistenceReset() {
  if (mSettings.startsOn) CutSceneInGameMgr::Start(this);
}

void* CutsceneComponent::PersistenceLoad(void* p) {
  u32 seen;
  p = Persist_GetU32(p, &seen);
  if (seen) mFinishedBefore = 1;
  return p;
}

void* CutsceneComponent::PersistenceSave(void* p) { return Persist_PutU32(p, (u32)mFinishedBefore); }

int CutsceneComponent::IsSkippable() const {
  if (mSettings.skippable) return 1;
  if (mSettings.skippableWhenSeen) return mFinishedBefore;
  return 0;
}

void CutsceneComponent::SendFinishedMessage() {
  PlayerMgr::SetDontRender(0);
  if (mSettings.finishedMessage && mpOwner) mpOwner->SendMsg(mSettings.finishedMessage, 0);
  mFinishedBefore = 1;
}

void CutsceneComponent::SendFadeOutMessage() {
  if (mSettings.fadedOutMessage && mpOwner) mpOwner->SendMsg(mSettings.fadedOutMessage, 0);
  PlayerMgr::SetDontRender(mSettings.playerHidden);
}

void CutsceneComponent::AddCamera(ComponentContainer* c, CameraComponent** out, int max, int* n) {
  if (*n >= max || !c) return;
  auto* cam = static_cast<CameraComponent*>(c->GetComponentByType(CameraComponent::TYPE));
  if (cam) out[(*n)++] = cam;
}

void CutsceneComponent::GetChildCameras(ComponentContainer* c, CameraComponent** out, int max, int* n) {
  for (; c && *n < max; c = c->GetSibling()) {
    AddCamera(c, out, max, n);
    GetChildCameras(c->GetChild(), out, max, n);
  }
}

int CutsceneComponent::GetCameras(CameraComponent** out, int max) {
  int n = 0;
  if (!mpOwner) return 0;
  AddCamera(mpOwner, out, max, &n);
  if (mSettings.includeChildren) GetChildCameras(mpOwner->GetChild(), out, max, &n);
  const u32 count = Component_ListCount(mSettings.extraCameras);
  for (u32 i = 0; i < count && n < max; i++) {
    AddCamera(ComponentContainerMgr::FindContainer((int)ComponentList_Word(mSettings.extraCameras.get(), i)), out, max,
              &n);
  }
  return n;
}
