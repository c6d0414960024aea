// CutSceneInGameMgr (see cutsceneingamemgr.h).

#include "player/cutsceneingamemgr.h"

#include "character/personsim.h"
#include "components/componentcontainer.h"
#include "components/havokphysics.h"
#include "core/controllermgr.h"
#include "core/input.h"
#include "gameplay/timescale.h"
#include "gfx/camera.h"
#include "gfx/halomgr.h"
#include "player/cameracomponent.h"
#include "player/cutsceneactorcomponent.h"
#include "player/cutscenecomponent.h"
#include "player/playermgr.h"
#include "script/scriptclass.h"
#include "sound/soundmgr.h"
#include "ui/overlay.h"

CutSceneInGameMgr* CutSceneInGameMgr::mpMgr = nullptr;

namespace {
constexpr u32 kGlobal = 0x0AFED0AD;  // "cutscene"
VM::VMObject* gClass = nullptr;

// Test override of IsPlaying and IsPlayerControl.
bool gHostPlaying = false;
bool gHostPlayerControl = false;

Overlay* Ovl() { return Overlay::mpOverlay; }

const CutsceneSettings& Def(const CutsceneComponent* cs) { return cs->mSettings; }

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

CutSceneInGameMgr::CutSceneInGameMgr() {
  mpBlendCamera = CamGame_New(0, 0, 0);
  mpSavedCamera = CamGame_New(0, 0, 0);
  mpWorkCamera = CamGame_New(0, 0, 0);
  for (CamGame* c : {mpBlendCamera, mpSavedCamera, mpWorkCamera})
    if (c) c->cam.kind = CAM_EYE_LOOKAT;
  // clang-format off
  static const ScriptClassRow kRows[] = {
      {"isplaying", "cutscene_isplaying", 1, DPlaying},
  };
  // clang-format on
  if (!VM::IsCreated()) return;
  VM::VMObject* cls = ScriptClass_Build(&gClass, "cutscene", kRows);
  if (VM::VMObject* t = cls ? VM::NewTable(cls) : nullptr) VM::SetVarTable(kGlobal, t);
}

CutSceneInGameMgr::~CutSceneInGameMgr() {
  ScriptClass_Release(&gClass);
  CamGame_Delete(mpBlendCamera);
  CamGame_Delete(mpSavedCamera);
  CamGame_Delete(mpWorkCamera);
}

void CutSceneInGameMgr::Create() {
  if (!mpMgr) mpMgr = new CutSceneInGameMgr();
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

  if (mpCurrent) {
    if (cs != mpCurrent && d.priority >= Def(mpCurrent).priority) mInterrupt = 1;
    mQueued = 1;
    mpQueued = cs;
    return;
  }

  mpCurrent = cs;
  if (ComponentContainer* c = cs->GetParent()) c->Lock();
  mNumCameras = cs->GetCameras(mapCameras, MAX_CAMERAS);
  for (int i = 0; i < mNumCameras; i++)
    if (ComponentContainer* c = mapCameras[i]->GetParent()) c->Lock();
  mNumActors = 0;
  if (ComponentContainer* c = cs->GetParent()) {
    Component* found[MAX_ACTORS];
    mNumActors = c->GetAllComponentsByType(ActorComponent::TYPE, found, MAX_ACTORS);
    for (int i = 0; i < mNumActors; i++) mapActors[i] = static_cast<ActorComponent*>(found[i]);
  }
  for (int i = 0; i < mNumActors; i++) mapActors[i]->GetReady();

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
  if (cs && cs != mpCurrent) return;
  if (!mInterrupt) mpOutputCamera = nullptr;
  if (immediate) {
    // A hard stop (a mission left or restarted) drops the queue too: its
    // definition may go with the mission's containers.
    mQueued = mInterrupt = 0;
    mpQueued = nullptr;
  }
  if (!mpCurrent) {
    mState = STATE_IDLE;
    return;
  }
  cs = mpCurrent;
  const CutsceneSettings& d = Def(cs);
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
  for (int i = 0; i < mNumCameras; i++) {
    CameraComponent* cam = mapCameras[i];
    cam->AnimStop();
    if (ComponentContainer* c = cam->GetParent()) c->Release();
    cam->TurnOff();
  }
  for (int i = 0; i < mNumActors; i++) mapActors[i]->Stop();
  mPaused = mSkipRequested = 0;
  mNumCameras = 0;
  if (!immediate && d.endFadeIn) Fade(d.endFadeColour, d.endFadeTime, false);
  if (!mBlendingBack) HaloMgr::snTrailHistoryValid = 0;
  if (immediate) {
    if (ComponentContainer* c = cs->GetParent()) c->Release();
    mpCurrent = nullptr;
    mNumActors = 0;
    mState = STATE_IDLE;
    Overlay::SetHUD(1, 1);
    SetOverlayVisible(1);
  } else {
    mState = STATE_FINISHING;  // the actors are kept so finishing can wait for them
  }
}

void CutSceneInGameMgr::Update(float dt) {
  if (mpMgr) mpMgr->DoUpdate(dt);
}

void CutSceneInGameMgr::DoUpdate(float dt) {
  if (TimeScale::mvMultiplier == 0.0f) dt = TimeScale::mvUnscaledDelta;
  if (mInterrupt) {
    DoStop(0, nullptr);
    mInterrupt = 0;
  }
  switch (mState) {
    case STATE_PREPARING: UpdatePreparing(dt); break;
    case STATE_HELD:
      mPrepTimer += dt;
      if (mpCurrent && mpCurrent->GetProblems() != 0) break;
      mPaused = 0;
      mState = STATE_PLAYING;
      break;
    case STATE_FADING_OUT:
      mPaused = 1;
      if (FadeLevel() >= 1.0f) DoStop(0, mpCurrent);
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
  if (!mpCurrent) return;
  CutsceneComponent* cs = mpCurrent;
  const CutsceneSettings& d = Def(cs);
  bool ready = mPlayerIdle != 0;
  if (d.startFadeOut) {
    ready = ready && FadeLevel() >= 1.0f;
    if (ready) cs->SendFadeOutMessage();
  }
  for (int i = 0; i < mNumActors; i++) {
    mapActors[i]->CheckRomInstanceStreaming();
    ready = ready && mapActors[i]->IsReady();
  }
  if (!ready || cs->GetProblems() != 0) return;
  for (int i = 0; i < mNumActors; i++) mapActors[i]->Start();
  for (int i = 0; i < mNumCameras; i++)
    if (ComponentContainer* c = mapCameras[i]->GetParent()) c->SendMsg(d.cameraStartMessage, 0);
  if (!d.blendIn) HaloMgr::snTrailHistoryValid = 0;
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
  const CutsceneSettings* d = mpCurrent && mState != STATE_FINISHING ? &Def(mpCurrent) : nullptr;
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
  if (mpCurrent && mpCurrent->GetProblems() != 0) {
    mPaused = 1;
    mState = STATE_HELD;
    return;
  }
  ResetHalosIfNeeded();
  UpdateLetterbox(dt);
  if (mSkipRequested) DoStop(0, nullptr);
  if (mpCurrent) {
    const CutsceneSettings& d = Def(mpCurrent);
    if (mpCurrent->IsSkippable()) {
      const u32 assigned = ControllerMgr::GetAssignedChannels();
      for (int c = 0; c < 4; c++) {
        const Input* in = ControllerMgr::GetChannelInput(c);
        if (in && in->connected && (assigned & (1u << c)) && (in->pressed & SKIP_BUTTON)) mSkipRequested = 1;
      }
    }
    if (d.endWithCameras && mState == STATE_PLAYING) {
      bool done = true;
      for (int i = 0; i < mNumCameras; i++) done = done && mapCameras[i]->AnimIsDone();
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
  for (int i = 0; i < mNumActors; i++) finished = finished && mapActors[i]->IsDone();
  if (finished) mNumActors = 0;
  if (finished && mpCurrent) {
    CutsceneComponent* cs = mpCurrent;
    mpCurrent = nullptr;
    if (ComponentContainer* c = cs->GetParent()) {
      cs->SendFinishedMessage();
      c->Release();
    }
    CutsceneComponent* next = mQueued && mpQueued != cs ? mpQueued : nullptr;
    mQueued = 0;
    mpQueued = nullptr;
    if (next) DoStart(next);
  }
  if (!mpCurrent) {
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
  if ((!mpCurrent || mState == STATE_PREPARING) && !mBlendingBack) return mpOutputCamera;
  float t = 0.0f;
  bool blend = false;
  if (mpCurrent) {
    int active = -1;
    for (int i = 0; i < mNumCameras && active < 0; i++)
      if (mapCameras[i]->IsActive() && mapCameras[i]->GetCamera()) active = i;
    if (active < 0) return mpOutputCamera;
    if (active != mActiveCamera) {
      mActiveCamera = active;
      HaloMgr::ResetHaloTrailHistory();  // a cut
    }
    CamGame_CopyWithConvert(mpWorkCamera, mapCameras[active]->GetCamera());
    const CutsceneSettings& d = Def(mpCurrent);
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
  if (mpOutputCamera && mpCurrent && Def(mpCurrent).rayGuard) {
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
  if (!mpMgr || !mpMgr->mpCurrent) return false;
  for (int i = 0; i < mpMgr->mNumCameras; i++)
    if (mpMgr->mapCameras[i]->IsActive()) return true;
  return mpMgr->mState == STATE_PREPARING;
}

bool CutSceneInGameMgr::IsCurrentCutscenePauseable() {
  return mpMgr && mpMgr->mpCurrent && Def(mpMgr->mpCurrent).pausable != 0;
}

int CutSceneInGameMgr::IsOverlayOn() {
  if (gHostPlaying) return 0;
  return mpMgr && mpMgr->mpCurrent ? Def(mpMgr->mpCurrent).overlayOn : 1;
}

int CutSceneInGameMgr::IsWeaponsDisabled() {
  return mpMgr && mpMgr->mpCurrent ? Def(mpMgr->mpCurrent).weaponsDisabled : 0;
}

int CutSceneInGameMgr::IsPlayerControl() {
  if (gHostPlaying) return gHostPlayerControl ? 1 : 0;
  return mpMgr && mpMgr->mpCurrent ? Def(mpMgr->mpCurrent).playerControl : 1;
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
  if (CutSceneInGameMgr* m = mpMgr; m && m->mpCurrent) {
    const int skip = m->mpCurrent->IsSkippable() ? 1 : 0;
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

void CutSceneInGameMgr::DPlaying(int, int r) { VM::ReturnBool(r, mpMgr && mpMgr->mpCurrent ? 1 : 0); }

void CutSceneInGameMgr::HostSetPlaying(bool playing, bool playerControl) {
  gHostPlaying = playing;
  gHostPlayerControl = playing && playerControl;
}
