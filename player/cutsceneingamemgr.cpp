// CutSceneInGameMgr (see cutsceneingamemgr.h).

#include <new>

#include "player/cutsceneingamemgr.h"

#include "character/personsim.h"
#include "components/componentcontainer.h"
#include "components/havokphysics.h"
#include "core/controllermgr.h"
#include "core/input.h"
#include "gameplay/timescale.h"
#include "host/os.h"
#include "gfx/camera.h"
#include "gfx/halomgr.h"
#include "player/cameracomponent.h"
#include "player/cutsceneactorcomponent.h"
#include "player/cutscenecomponent.h"
#include "player/playermgr.h"
#include "script/scriptclass.h"
#include "sound/soundmgr.h"
#include "ui/overlay.h"
#include "ui/subtitlemgr.h"

CutSceneInGameMgr* CutSceneInGameMgr::mpMgr = nullptr;

namespace {
// Host: the scene's name for the log (its container's name hash).
u32 SceneName(const CutsceneComponent* cs) {
  const ComponentContainer* c = cs ? cs->GetParent() : nullptr;
  return c ? (u32)c->GetName() : 0;
}

constexpr u32 kGlobal = 0x0AFED0AD;  // "cutscene"
VM::VMObject* gClass = nullptr;

// Test override of IsPlaying and IsPlayerControl.
bool gHostPlaying = false;
bool gHostPlayerControl = false;

Overlay* Ovl() { return Overlay::mpOverlay; }

const CutsceneSettings& Def(const CutsceneComponent* cs) { return cs->mSettings; }

// The scene being played, or null (none, or gone).
CutsceneComponent* Current() { return CutSceneInGameMgr::mpMgr ? CutSceneInGameMgr::mpMgr->mpCurrent.Get() : nullptr; }

// Colour word: red in the lowest byte, then green, then blue.
void SetFadeColour(u32 colour) {
  if (Overlay* o = Ovl()) {
    constexpr float k = 1.0f / 255.0f;
    o->SetFadeColor((float)(colour & 0xFF) * k, (float)((colour >> 8) & 0xFF) * k, (float)((colour >> 16) & 0xFF) * k);
  }
}

// Darkens (out) or clears the screen over time seconds; a time of 0 or less
// does it at once instead of handing the overlay an infinite speed.
void Fade(u32 colour, float time, bool out) {
  Overlay* o = Ovl();
  if (!o) return;
  SetFadeColour(colour);
  if (time > 0.0f) {
    o->mFadeRate = (out ? 1.0f : -1.0f) / time;
  } else {
    o->mFadeRate = 0.0f;
    o->mFadeAmount = out ? 1.0f : 0.0f;
  }
}

float FadeLevel() { return Ovl() ? Ovl()->mFadeAmount : 1.0f; }
float LetterboxAmount() { return Ovl() ? Ovl()->mCutsceneBar : 0.0f; }
void SetLetterbox(float a) {
  if (Overlay* o = Ovl()) o->SetCutsceneRenderBar(a);
}
void SetOverlayVisible(int on) {
  if (Overlay* o = Ovl()) o->mbOverlayShown = (u8)(on != 0);
}

V_t Lerp(const V_t& a, const V_t& b, float t) {
  return V_t{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}
float Lerp(float a, float b, float t) { return (1.0f - t) * a + t * b; }
}  // namespace

namespace {

const ScriptClassRow kCutsceneClassRows[] = {
    {"isplaying", "cutscene_isplaying", 1, CutSceneInGameMgr::DPlaying},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kCutsceneClassRowsListed("cutscene", {kCutsceneClassRows});

}  // namespace

CutSceneInGameMgr::CutSceneInGameMgr() {
  mpBlendCamera = CamGame_New(0, 0, 0);
  mpSavedCamera = CamGame_New(0, 0, 0);
  mpWorkCamera = CamGame_New(0, 0, 0);
  for (CamGame* c : {mpBlendCamera, mpSavedCamera, mpWorkCamera})
    if (c) c->cam.kind = CAM_EYE_LOOKAT;
  // clang-format off
  // clang-format on
  if (!VM::IsCreated()) return;
  VM::VMObject* cls = ScriptClass_Build(&gClass, "cutscene", kCutsceneClassRows);
  if (VM::VMObject* t = cls ? VM::NewTable(cls) : nullptr) VM::SetVarTable(kGlobal, t);
}

CutSceneInGameMgr::~CutSceneInGameMgr() {
  ScriptClass_Release(&gClass);
  CamGame_Delete(mpBlendCamera);
  CamGame_Delete(mpSavedCamera);
  CamGame_Delete(mpWorkCamera);
}

bool CutSceneInGameMgr::Create() {
  if (!mpMgr && !(mpMgr = new (std::nothrow) CutSceneInGameMgr()))
    OSReport("CutSceneInGameMgr::Create - Error, no memory for the in-game cut-scene manager\n");
  return mpMgr != nullptr;
}

void CutSceneInGameMgr::Destroy() {
  delete mpMgr;
  mpMgr = nullptr;
}

void CutSceneInGameMgr::PersonIsIdleCB(void* mgr) { static_cast<CutSceneInGameMgr*>(mgr)->mPlayerIdle = 1; }

void CutSceneInGameMgr::SaveCursors() {
  Overlay* o = Ovl();
  for (int n = 0; n < 4; n++) maSavedCursors[n] = o ? (u8)o->GetCursorEnable(n + 1) : 0;
}

void CutSceneInGameMgr::Start(CutsceneComponent* cs) {
  if (mpMgr && cs) mpMgr->DoStart(cs);
}

void CutSceneInGameMgr::DoStart(CutsceneComponent* cs) {
  const CutsceneSettings& d = Def(cs);
  mPlayerIdle = 0;
  PersonSim* hero = d.waitForIdle ? PlayerMgr::GetPersonSim(0) : nullptr;
  if (hero)
    hero->ForceToIdle(PersonIsIdleCB, this);
  else
    mPlayerIdle = 1;  // no idle asked, or no person to wait for

  if (mpCurrent.IsGone()) DropGoneCurrent();
  if (CutsceneComponent* current = mpCurrent.Get()) {
    if (cs != current && d.priority >= Def(current).priority) mInterrupt = 1;
    mQueued = 1;
    mpQueued.Set(cs);  // by handle: its container may go while it waits
    return;
  }

  mpCurrent.Set(cs);
  cs->HostActed();  // the scene plays
  mHostShownName = 0;
  // Before the definition's start message hides anyone (it does so once
  // this start returns).
  for (int n = 0; n < PlayerMgr::MAX_PLAYERS; n++) {
    PersonSim* p = PlayerMgr::GetPersonSim(n);
    maHostPlayers[n].Set(p);
    maHostHiddenBefore[n] = (s8)(p ? p->GetDontRenderFlag() : 0);
  }
  if (ComponentContainer* c = cs->GetParent()) c->Lock();
  CameraComponent* cameras[MAX_CAMERAS];
  mNumCameras = cs->GetCameras(cameras, MAX_CAMERAS);
  for (int i = 0; i < mNumCameras; i++) {
    mapCameras[i].Set(cameras[i]);
    if (ComponentContainer* c = cameras[i]->GetParent()) c->Lock();
  }
  mNumActors = 0;
  if (ComponentContainer* c = cs->GetParent()) {
    Component* found[MAX_ACTORS];
    mNumActors = c->GetAllComponentsByType(ActorComponent::TYPE, found, MAX_ACTORS);
    for (int i = 0; i < mNumActors; i++) mapActors[i].Set(static_cast<ActorComponent*>(found[i]));
  }
  for (int i = 0; i < mNumActors; i++)
    if (ActorComponent* a = mapActors[i].Get()) a->GetReady();

  OSReport("CutSceneInGameMgr: %08x starts, %d cameras and %d actors\n", SceneName(cs), mNumCameras, mNumActors);
  mPaused = mSkipRequested = 0;
  mState = STATE_PREPARING;
  mPrepTimer = 0.0f;
  // A glide back begun by the interrupt that let this scene start keeps
  // going (its timer runs while this scene plays); otherwise there is none.
  if (!mBlendingBack) mPlayTimer = mBlendBackTime = 0.0f;
  mActiveCamera = 0;
  SetLetterbox(0.0f);
  SaveCursors();
  if (d.startFadeOut) Fade(d.startFadeColour, d.startFadeTime, true);
  Overlay::SetHUD(0, d.hud);
  SetOverlayVisible(d.overlayOn);
}

void CutSceneInGameMgr::Stop(int immediate, CutsceneComponent* cs) {
  if (mpMgr) mpMgr->DoStop(immediate, cs);
}

void CutSceneInGameMgr::DoStop(int immediate, CutsceneComponent* cs) {
  CutsceneComponent* current = mpCurrent.Get();
  if (cs && cs != current) return;
  if (!mInterrupt) mpOutputCamera = nullptr;
  if (immediate) {
    // A hard stop (a mission left or restarted) drops the queue too: its
    // definition may go with the mission's containers.
    mQueued = mInterrupt = 0;
    mpQueued.Clear();
  }
  if (!current) {
    if (mpCurrent.IsHeld()) DropGoneCurrent();
    mState = STATE_IDLE;
    return;
  }
  cs = current;
  const CutsceneSettings d = Def(cs);  // a copy: a camera's release below may take cs with it
  if (mState != STATE_FADING_OUT)
    OSReport("CutSceneInGameMgr: %08x stops%s\n", SceneName(cs), immediate ? " at once" : "");
  Overlay* o = Ovl();
  if (o) o->SetCutscenePaused(0);
  if (!immediate && d.endFadeOut && mState != STATE_FADING_OUT) {
    Fade(d.endFadeColour, d.endFadeTime, true);
    mState = STATE_FADING_OUT;
    return;
  }
  if (mPaused) {
    if (o) o->EnableDarkenFrame(0, 0.5f);
    if (Keystone::Sound::SoundMgr* s = Keystone::Sound::SoundMgr::Get()) s->ResumeGroup(~0u);
  }
  if (d.blendBack && mpOutputCamera) {
    mBlendingBack = 1;
    mPlayTimer = 0.0f;
    mBlendBackTime = d.blendBackTime;
    CamGame_Copy(mpSavedCamera, mpOutputCamera);
  }
  if (!d.letterboxRamp) SetLetterbox(0.0f);
  StopCameras();
  for (int i = 0; i < mNumActors; i++)
    if (ActorComponent* a = mapActors[i].Get()) a->Stop();
  cs = mpCurrent.Get();
  mPaused = mSkipRequested = 0;
  if (!immediate && d.endFadeIn) Fade(d.endFadeColour, d.endFadeTime, false);
  if (!mBlendingBack) HaloMgr::snTrailHistoryValid = 0;
  if (immediate) {
    PutBackEarlyStop();
    mpCurrent.Clear();
    ClearActors();
    if (ComponentContainer* c = cs ? cs->GetParent() : nullptr) c->Release();  // may delete cs
    mState = STATE_IDLE;
    Overlay::SetHUD(1, 1);
    SetOverlayVisible(1);
  } else {
    mState = STATE_FINISHING;  // the actors are kept so finishing can wait for them
  }
}

// Each camera is off before its container's lock goes: the release may
// delete the container, and the camera with it.
void CutSceneInGameMgr::StopCameras() {
  for (int i = 0; i < mNumCameras; i++) {
    CameraComponent* cam = mapCameras[i].Get();
    mapCameras[i].Clear();
    if (!cam) continue;
    cam->AnimStop();
    cam->TurnOff();
    if (ComponentContainer* c = cam->GetParent()) c->Release();
  }
  mNumCameras = 0;
}

void CutSceneInGameMgr::ClearActors() {
  for (HostRef<ActorComponent>& a : mapActors) a.Clear();
  mNumActors = 0;
}

void CutSceneInGameMgr::DropGoneCurrent() {
  OSReport("CutSceneInGameMgr - Error, the current cut-scene went while it played; dropped\n");
  StopCameras();
  for (int i = 0; i < mNumActors; i++)
    if (ActorComponent* a = mapActors[i].Get()) a->Stop();
  PutBackEarlyStop();
  ClearActors();
  mpCurrent.Clear();
  Overlay* o = Ovl();
  if (o) o->SetCutscenePaused(0);
  if (mPaused) {
    if (o) o->EnableDarkenFrame(0, 0.5f);
    if (Keystone::Sound::SoundMgr* s = Keystone::Sound::SoundMgr::Get()) s->ResumeGroup(~0u);
  }
  mPaused = mSkipRequested = mBlendingBack = 0;
  mpOutputCamera = nullptr;
  SetLetterbox(0.0f);
  Overlay::SetHUD(1, 1);
  SetOverlayVisible(1);
  mState = STATE_IDLE;
}

// A scene that ends early sends no finished message, which is what shows
// the players again: each is put back as it was before the scene (a person
// hidden then by something else stays hidden); the line it was speaking
// and its bars go with it.
void CutSceneInGameMgr::PutBackEarlyStop() {
  static_assert(PlayerMgr::MAX_PLAYERS == 2, "a put-back person for each player");
  for (int n = 0; n < PlayerMgr::MAX_PLAYERS; n++) {
    PersonSim* p = maHostPlayers[n].Get();
    maHostPlayers[n].Clear();
    if (!p || p->GetDontRenderFlag() == maHostHiddenBefore[n]) continue;
    p->SetDontRender(maHostHiddenBefore[n]);
    OSReport("CutSceneInGameMgr: player %d %s again, as before the scene\n", n,
             maHostHiddenBefore[n] ? "hidden" : "drawn");
  }
  SubtitleMgr::Stop();
  SetLetterbox(0.0f);
}

int CutSceneInGameMgr::HostHiddenBeforeScene(int n, const PersonSim* person) {
  if (!mpMgr || n < 0 || n >= PlayerMgr::MAX_PLAYERS || !mpMgr->mpCurrent.IsHeld()) return -1;
  return mpMgr->maHostPlayers[n].Is(person) ? mpMgr->maHostHiddenBefore[n] : -1;
}

void CutSceneInGameMgr::Update(float dt) {
  if (mpMgr) mpMgr->DoUpdate(dt);
}

void CutSceneInGameMgr::DoUpdate(float dt) {
  if (TimeScale::mvMultiplier == 0.0f) dt = TimeScale::mvUnscaledDelta;
  // Finishing lets a gone scene go its own way (no finished message).
  if (mpCurrent.IsGone() && mState != STATE_FINISHING) DropGoneCurrent();
  if (mInterrupt) {
    DoStop(0, nullptr);
    mInterrupt = 0;
  }
  switch (mState) {
    case STATE_PREPARING: UpdatePreparing(dt); break;
    case STATE_HELD:
      mPrepTimer += dt;
      if (mpCurrent.Get() && mpCurrent.Get()->GetProblems() != 0) break;
      mPaused = 0;
      mState = STATE_PLAYING;
      break;
    case STATE_FADING_OUT:
      mPaused = 1;
      if (FadeLevel() >= 1.0f) DoStop(0, mpCurrent.Get());
      break;
    case STATE_PLAYING: UpdatePlaying(dt); break;
    case STATE_FINISHING:
      ResetHalosIfNeeded();
      UpdateLetterbox(dt);
      UpdateFinishing();
      break;
    default: break;
  }
}

void CutSceneInGameMgr::UpdatePreparing(float dt) {
  mPaused = 1;
  mPrepTimer += dt;
  CutsceneComponent* cs = mpCurrent.Get();
  if (!cs) return;
  const CutsceneSettings& d = Def(cs);
  bool ready = mPlayerIdle != 0;
  if (d.startFadeOut) {
    ready = ready && FadeLevel() >= 1.0f;
    if (ready) cs->SendFadeOutMessage();
  }
  for (int i = 0; i < mNumActors; i++) {
    ActorComponent* a = mapActors[i].Get();
    if (!a) continue;
    a->CheckRomInstanceStreaming();
    ready = ready && a->IsReady();
  }
  if (!ready || cs->GetProblems() != 0) return;
  for (int i = 0; i < mNumActors; i++)
    if (ActorComponent* a = mapActors[i].Get()) a->Start();
  for (int i = 0; i < mNumCameras; i++) {
    CameraComponent* cam = mapCameras[i].Get();
    if (ComponentContainer* c = cam ? cam->GetParent() : nullptr) c->SendMsg(d.cameraStartMessage, 0);
  }
  if (!d.blendIn) HaloMgr::snTrailHistoryValid = 0;
  OSReport("CutSceneInGameMgr: %08x plays\n", SceneName(cs));
  mState = STATE_PLAYING;
  if (d.startFadeIn) Fade(d.startFadeColour, d.startFadeTime, false);
  mPaused = 0;
}

void CutSceneInGameMgr::ResetHalosIfNeeded() {
  if (HaloMgr::snTrailHistoryValid) return;
  HaloMgr::ResetHaloTrailHistory();
  HaloMgr::snTrailHistoryValid = 1;
}

void CutSceneInGameMgr::UpdateLetterbox(float dt) {
  float a = LetterboxAmount();
  // After a stop the bar only retracts, whatever the finishing scene says.
  CutsceneComponent* cs = mpCurrent.Get();
  const CutsceneSettings* d = cs && mState != STATE_FINISHING ? &Def(cs) : nullptr;
  if (!d || !d->widescreen)
    a -= LETTERBOX_SPEED * dt;
  else if (d->letterboxRamp)
    a += LETTERBOX_SPEED * dt;
  else
    a = 1.0f;
  SetLetterbox(a);
}

void CutSceneInGameMgr::UpdatePlaying(float dt) {
  mPrepTimer = 0.0f;
  if (mpCurrent.Get() && mpCurrent.Get()->GetProblems() != 0) {
    mPaused = 1;
    mState = STATE_HELD;
    return;
  }
  ResetHalosIfNeeded();
  UpdateLetterbox(dt);
  if (mSkipRequested) DoStop(0, nullptr);
  if (CutsceneComponent* cs = mpCurrent.Get()) {
    const CutsceneSettings& d = Def(cs);
    if (cs->IsSkippable()) {
      const u32 assigned = ControllerMgr::GetAssignedChannels();
      for (int c = 0; c < 4; c++) {
        const Input* in = ControllerMgr::GetChannelInput(c);
        if (in && in->connected && (assigned & (1u << c)) && (in->pressed & SKIP_BUTTON) && !mSkipRequested) {
          OSReport("CutSceneInGameMgr: %08x skipped by a press\n", SceneName(cs));
          mSkipRequested = 1;
        }
      }
    }
    if (d.endWithCameras && mState == STATE_PLAYING) {
      bool done = true;
      for (int i = 0; i < mNumCameras; i++) {
        const CameraComponent* cam = mapCameras[i].Get();
        done = done && (!cam || cam->AnimIsDone());
      }
      if (done) DoStop(0, nullptr);
    }
  }
  if (mPaused) {
    if (Keystone::Sound::SoundMgr* s = Keystone::Sound::SoundMgr::Get()) s->PauseAllSounds(1);
  } else {
    mPlayTimer += dt;
  }
  if (mBlendingBack && mPlayTimer >= mBlendBackTime) mBlendingBack = 0;
}

void CutSceneInGameMgr::UpdateFinishing() {
  bool finished = true;
  for (int i = 0; i < mNumActors; i++) {
    const ActorComponent* a = mapActors[i].Get();
    finished = finished && (!a || a->IsDone());
  }
  if (finished) ClearActors();
  if (finished && mpCurrent.IsHeld()) {
    // A scene whose container has gone is dropped without its message.
    CutsceneComponent* cs = mpCurrent.Get();
    mpCurrent.Clear();
    const bool queuedIsThis = cs && mpQueued.Is(cs);
    if (ComponentContainer* c = cs ? cs->GetParent() : nullptr) {
      OSReport("CutSceneInGameMgr: %08x finished\n", SceneName(cs));
      cs->SendFinishedMessage();
      c->Release();  // may delete cs
    }
    CutsceneComponent* next = nullptr;
    if (mQueued && !queuedIsThis) {
      next = mpQueued.Get();
      if (!next && mpQueued.IsHeld())
        OSReport("CutSceneInGameMgr::Update - Error, the queued cut-scene went before it started; not started\n");
    }
    mQueued = 0;
    mpQueued.Clear();
    if (next) DoStart(next);
  }
  if (!mpCurrent.IsHeld()) {
    Overlay::SetHUD(1, 1);
    SetOverlayVisible(1);
    if (LetterboxAmount() <= 0.0f) mState = STATE_IDLE;
  }
}

CamGame* CutSceneInGameMgr::GetCamera() { return mpMgr ? mpMgr->DoGetCamera() : nullptr; }

CamGame* CutSceneInGameMgr::DoGetCamera() {
  if (mBlendingBack && !(mBlendBackTime > 0.0f)) {
    // No time to glide back: the blend has ended, the player's own view.
    mBlendingBack = 0;
    mpOutputCamera = nullptr;
  }
  CutsceneComponent* cs = mpCurrent.Get();
  if ((!cs || mState == STATE_PREPARING) && !mBlendingBack) return mpOutputCamera;
  float t = 0.0f;
  bool blend = false;
  if (cs) {
    int active = -1;
    CameraComponent* shown = nullptr;
    for (int i = 0; i < mNumCameras && active < 0; i++) {
      CameraComponent* cam = mapCameras[i].Get();
      if (cam && cam->IsActive() && cam->GetCamera()) {
        active = i;
        shown = cam;
      }
    }
    if (active < 0) return mpOutputCamera;
    if (active != mActiveCamera) {
      mActiveCamera = active;
      HaloMgr::ResetHaloTrailHistory();  // a cut
    }
    const ComponentContainer* shownBy = shown->GetParent();
    if (shownBy && (u32)shownBy->GetName() != mHostShownName) {
      mHostShownName = (u32)shownBy->GetName();
      OSReport("CutSceneInGameMgr: camera %08x shows\n", mHostShownName);
    }
    CamGame_CopyWithConvert(mpWorkCamera, shown->GetCamera());
    const CutsceneSettings& d = Def(cs);
    if (d.blendIn && mPlayTimer < d.blendInTime) {
      mpOutputCamera = mpBlendCamera;
      t = 1.0f - mPlayTimer / d.blendInTime;
      blend = true;
    } else {
      mpOutputCamera = mpWorkCamera;
    }
  } else {
    CamGame_CopyWithConvert(mpWorkCamera, mpSavedCamera);
    mpOutputCamera = mpBlendCamera;
    t = mPlayTimer / mBlendBackTime;
    blend = true;
  }
  if (blend) {
    const Cam& from = mpWorkCamera->cam;
    const CamGame* player = PlayerMgr::GetMeadowCamera();
    const Cam& to = player ? player->cam : from;
    Cam& out = mpBlendCamera->cam;
    CamGame_Copy(mpBlendCamera, mpWorkCamera);
    out.kind = CAM_EYE_LOOKAT;
    out.lookAt = Lerp(from.lookAt, to.lookAt, t);
    out.eye = Lerp(from.eye, to.eye, t);
    out.nearZ = Lerp(from.nearZ, to.nearZ, t);
    out.farZ = Lerp(from.farZ, to.farZ, t);
    out.fov = Lerp(from.fov, to.fov, t);
    out.aspect = Lerp(from.aspect, to.aspect, t);
    if (!(out.aspect > 0.0f)) out.aspect = 0.0001f;
  }
  if (mpOutputCamera && cs && Def(cs).rayGuard) {
    Cam& c = mpOutputCamera->cam;
    float frac = 0.0f;
    V_t normal;
    if (HavokPhysics::DoRayCast(&c.lookAt, &c.eye, RAY_FILTER, &frac, &normal, nullptr)) {
      c.eye = V_t{c.lookAt.x + (c.eye.x - c.lookAt.x) * frac, c.lookAt.y + (c.eye.y - c.lookAt.y) * frac,
                  c.lookAt.z + (c.eye.z - c.lookAt.z) * frac};
    }
  }
  return mpOutputCamera;
}

bool CutSceneInGameMgr::IsPlaying() {
  if (gHostPlaying) return true;
  if (!mpMgr || !mpMgr->mpCurrent.Get()) return false;
  for (int i = 0; i < mpMgr->mNumCameras; i++) {
    const CameraComponent* cam = mpMgr->mapCameras[i].Get();
    if (cam && cam->IsActive()) return true;
  }
  return mpMgr->mState == STATE_PREPARING;
}

bool CutSceneInGameMgr::IsCurrentCutscenePauseable() {
  return Current() && Def(Current()).pausable != 0;
}

int CutSceneInGameMgr::IsOverlayOn() {
  if (gHostPlaying) return 0;
  return Current() ? Def(Current()).overlayOn : 1;
}

int CutSceneInGameMgr::IsWeaponsDisabled() {
  return Current() ? Def(Current()).weaponsDisabled : 0;
}

int CutSceneInGameMgr::IsPlayerControl() {
  if (gHostPlaying) return gHostPlayerControl ? 1 : 0;
  return Current() ? Def(Current()).playerControl : 1;
}

void CutSceneInGameMgr::DoPause() {
  CutSceneInGameMgr* m = mpMgr;
  if (!m) return;
  Overlay* o = Ovl();
  m->mPaused = !m->mPaused;
  if (m->mPaused) {
    if (o) o->SetCutscenePaused(1);
    ControllerMgr::StopRumbling();
    if (o) o->EnableDarkenFrame(1, 0.5f);
    m->SaveCursors();
    if (o)
      for (int n = 1; n <= 4; n++) o->SetCursorEnable(n, 0, 0);
  } else {
    if (o) {
      o->SetCutscenePaused(0);
      o->EnableDarkenFrame(0, 0.5f);
      for (int n = 1; n <= 4; n++) o->SetCursorEnable(n, m->maSavedCursors[n - 1], 0);
    }
  }
}

void CutSceneInGameMgr::PassRenderInfoToOverlay() {
  Overlay* o = Ovl();
  if (!o) return;
  int flags = 0;
  if (CutSceneInGameMgr* m = mpMgr; m && Current()) {
    const int skip = Current()->IsSkippable() ? 1 : 0;
    if (!m->mPaused)
      flags = skip;
    else if (m->mPrepTimer > LONG_PAUSE)
      flags = 8 | skip;
    else if (m->mState == STATE_PLAYING)
      flags = 4 | skip;
    else
      flags = skip;
  }
  o->SetCutsceneRenderFlag(flags);
}

void CutSceneInGameMgr::DPlaying(int, int r) { VM::ReturnBool(r, Current() ? 1 : 0); }

void CutSceneInGameMgr::HostSetPlaying(bool playing, bool playerControl) {
  gHostPlaying = playing;
  gHostPlayerControl = playing && playerControl;
}
