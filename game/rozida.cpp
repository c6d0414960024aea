// ROZida (see rozida.h): construction, the set-up and tear-down, the frame,
// state switching with the system conditions, and the callbacks. The game
// managers, the data loading, the markers and the world order live in
// rozida_world.cpp; the states in rozida_states.cpp; the class "world" in
// rozida_script.cpp.

#include "game/rozida.h"

#include <cmath>
#include <cstdlib>

#include "character/personsim.h"
#include "components/animatorcomponent.h"
#include "components/archetypes.h"
#include "components/componentfactory.h"
#include "components/descmgr.h"
#include "components/havokphysics.h"
#include "components/paramparticlescomponent.h"
#include "components/texscrollcomponent.h"
#include "components/triggermgr.h"
#include "core/boot_all.h"
#include "core/brixheap.h"
#include "core/citymgr.h"
#include "core/crc32.h"
#include "core/inplay.h"
#include "core/db.h"
#include "core/dvdcontentmgr.h"
#include "core/file_wii.h"
#include "core/streamdataentry.h"
#include "core/streammgr.h"
#include "game/gamestate.h"
#include "gameplay/animationcontrolcomponent.h"
#include "gameplay/carryobjectcomponent.h"
#include "gameplay/healthcomponent.h"
#include "gameplay/heatcomponent.h"
#include "gameplay/interactcomponent.h"
#include "gameplay/objectlockcomponent.h"
#include "gameplay/pushboxfreeformcomponent.h"
#include "gameplay/railshootercomponent.h"
#include "gameplay/statmgr.h"
#include "gameplay/strugglecomponent.h"
#include "gameplay/timescale.h"
#include "gfx/camera.h"
#include "gfx/extlightmgr.h"
#include "gfx/gltextmgr.h"
#include "host/hostsettings.h"
#include "host/os.h"
#include "host/pad.h"
#include "player/cutsceneingamemgr.h"
#include "player/playerinputmgr.h"
#include "player/playermgr.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"
#include "sound/soundemitter.h"
#include "sound/soundmgr.h"
#include "ui/overlay.h"
#include "ui/subtitlemgr.h"

ROZida gtheROZida;

namespace {

bool IsSystemCondition(unsigned state) {
  return state == ROZida::STATE_BAD_STREAMING || state == ROZida::STATE_CONTROLLER_LOST ||
         state == ROZida::STATE_DVD_ERROR;
}

Keystone::Sound::SoundMgr* Sound() { return Keystone::Sound::SoundMgr::Get(); }

}  // namespace

int IsROZidaPaused() { return gtheROZida.mState == ROZida::STATE_PAUSE; }

ROZida::ROZida() { SetName("Game Unittest"); }

ROZida::~ROZida() {
  if (mpTitleMusic) Keystone::Sound::SoundEmitter::Stop(&mpTitleMusic, 1);
}

UnittestRoot* ROZida::Create() {
  mpStartMarker = mpCheckpointMarker = nullptr;
  mCheckpointIndex = 0;
  mRequests = 0;
  mpLostInput = nullptr;
  mLastDriveStatus = 0;
  mDone = 0;
  mRequestedMission = mSkyDomeName = 0;
  mHostRequestedMissionNames.n = 0;
  mpSkyDome = nullptr;
  mpMovie = nullptr;
  mMovieIndex = 0;
  mpCity = nullptr;
  mAlternateStart = 0;
  mQuitToTitle = mAbandon = 0;
  mNumWorlds = mNumTitleWorlds = 0;
  mSelectedWorld = -1;
  mMinigameWorld = mTitleWorld = 0;
  mpTransitionCB.Reset();
  mTransitionTarget = 0;
  mHostTransitionNames.n = 0;
  mBootMovieIndex = mKeepProgress = mResume = 0;
  mStateTimer = 0;
  mMissionChosen = mGameFinished = mCreditsMode = mCreditsAfterEnding = 0;
  mCityPath[0] = mCityFile[0] = 0;
  mapWarning[0] = mapWarning[1] = nullptr;
  mPictureToggle = 0;
  mWarningTime = 0;
  mSystemConditionActive = 0;
  mStatusScriptLoaded = 0;
  mStreamPos = V_t{0, 0, 0};
  mClock = 0;

  InitializeStateTable();
  InPlay_Count(INPLAY_FLOWSTATE, mState);  // the state the game starts in
  mDVDErrorCode = 0;
  Overlay::Create(IsROZidaPaused);
  DB_HostQFixedFile(10, STATUS_SCRIPT, "the status script", StatusFnReadyCB, this);

  StatMgr::RegisterZephyr();
  StreamMgr::RegisterZephyrFunctions();
  ParamParticlesComponent::RegisterZephyrFunctions();
  ExtLightMgr::RegisterZephyrFunctions();
  TimeScale::RegisterZephyrFunctions();
  RegisterZephyr(this);

  HavokPhysics::Init();
  TriggerMgr::Create(TRIGGER_GROUP_MASK, TRIGGER_TRIP_MASK, TriggerMgr_GetParseArrayString(),
                     TriggerMgr_GetParseArrayCrc32());

  mNumWorlds = DescMgr::FindAllByType((int)Keystone::Crc32("world"), (void**)mapWorlds, MAX_WORLDS);
  mNumTitleWorlds =
      DescMgr::FindAllByType((int)Keystone::Crc32("titlescreenworld"), (void**)mapTitleWorlds, MAX_TITLE_WORLDS);
  if (mNumWorlds < 0) mNumWorlds = 0;
  if (mNumTitleWorlds < 0) mNumTitleWorlds = 0;
  SortWorlds(mapWorlds, mNumWorlds);

  ArchetypeMgr::Create();
  ComponentFactoryMgr::Create();
  mControllerCheck = 0;
  OSReport("ROZida: \"%s\" created, %d worlds, %d title worlds\n", Name(), (int)mNumWorlds, (int)mNumTitleWorlds);
  SwitchState(STATE_STRAP_WARNING, 0);
  return this;
}

void ROZida::Destroy() {
  DestroyStartMarker();
  ReleaseTitleTextures();
  DScriptMgr::UnloadScript("global/scripts/globals.ds", 0);
  DScriptMgr::UnloadScript("global/scripts/frontend.ds", 0);
  DScriptMgr::UnloadScript("global/scripts/gld_wii.ds", 0);
  ComponentFactoryMgr::Destroy();
  ArchetypeMgr::Destroy();
  if (Sound()) Sound()->Flush();
  if (mpCity) {
    ObjectLockComponent_ForceUnlockAll();
    delete mpCity;
    mpCity = nullptr;
  }
  Overlay::Destroy();
  DescMgr::Flush(10);
  DB_Flush(10);
  HealthComponent::DestroyZephyrClass();
  HeatComponent::DestroyZephyrClass();
  PushBoxFreeFormComponent::DestroyZephyrClass();
  CarryObjectComponent::DestroyZephyrClass();
  InteractComponent::DestroyZephyrClass();
  RailShooterComponent::DestroyZephyrClass();
  StruggleComponent::DestroyZephyrClass();
  AnimationControlComponent::DestroyZephyrClass();
  AnimatorComponent::DestroyZephyrClass();
  UVScrollComponent::DestroyZephyrClass();
  SubtitleMgr::DestroyZephyrClass();
  DestroyZephyrClass();
  TriggerMgr::Destroy();
  PlayerInputMgr::Destroy();
  HavokPhysics::Quit();
  DScriptMgr::UnloadScript(STATUS_SCRIPT, 0);
  // Host: the object outlives its game (the developer menu, or a new game
  // job, starts it again): the next game begins in the power-on state, not
  // in the one this game ended in, which its start would otherwise leave
  // as the previous state and which reads as that state until it is made.
  mState = mSubStep = 0;
  mPrevState = STATE_STRAP_WARNING;
}

void ROZida::Update(float dt) {
  TimeScale::mvUnscaledDelta = dt;
  float s = dt * TimeScale::mvMultiplier;
  SwitchStateOnControllerLost();
  if (GameState::pGS) GameState::pGS->Update(ControllerMgr::GetPrimaryInput(), s);
  Overlay::Update(s);
  if (mpCity) {
    V_t pos, dir;
    StreamTarget(&pos, &dir);
    mpCity->Update(s, &pos, &dir);
  }
  mClock += s;
  (this->*maStates[mState].update)(s);
}

void ROZida::StreamTarget(V_t* pos, V_t* dir) {
  *dir = V_t{1, 0, 0};
  *pos = mStreamPos;
  const V_t* player = PlayerMgr::GetPos(0);
  if (!player || mState == STATE_TRANSITION) return;
  if (CamGame* cam = GetCamera()) {
    Mtx_t m;
    Cam_Mtx(&cam->cam, &m);
    *pos = V_t{m.m[3][0], m.m[3][1], m.m[3][2]};
    V_t d = {-m.m[2][0], -m.m[2][1], -m.m[2][2]};
    float len = sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
    if (len > 0) *dir = V_t{d.x / len, d.y / len, d.z / len};
  } else {
    *pos = *player;
  }
  mStreamPos = *pos;
}

void ROZida::Render() {
  (this->*maStates[mState].render)();
  Overlay::Render();
}

void ROZida::CityRenderCell() {
  if (mpCity) mpCity->RenderCell();
}

void ROZida::CitySetStartCell(u32 cell) {
  if (mpCity) mpCity->SetStartCellID(cell);
}

CamGame* ROZida::GetCamera() {
  if (CamGame* cam = CutSceneInGameMgr::GetCamera()) return cam;
  return PlayerMgr::GetMeadowCamera();
}

int ROZida::UTState2Status(int state) {
  switch (state) {
    case STATE_BAD_STREAMING: return (int)STATUS_BAD_STREAMING;
    case STATE_CONTROLLER_LOST: return (int)STATUS_CONTROLLER_LOST;
    case STATE_DVD_ERROR: return (int)STATUS_DVD_ERROR;
    default: return -1;
  }
}

void ROZida::SwitchState(unsigned state, unsigned subStep) {
  if (state >= (unsigned)NUM_STATES) {
    OSReport("ROZida::SwitchState - Error, no state %u\n", state);
    return;
  }
  OSReport("ROZida::SwitchState %u \u2192 %u (%u) at frame %u\n", mState, state, subStep, Host_FrameCount());
  InPlay_Count(INPLAY_FLOWSTATE, state);
  mPrevState = mState;
  mState = state;
  mSubStep = subStep;
  // A recording notes the state beside each press, and its replay checks it.
  PADHostSetFlowState((s32)state);

  Overlay* overlay = Overlay::mpOverlay;
  if (IsSystemCondition(mPrevState)) {
    HostScriptCall().Word((u32)UTState2Status((int)mPrevState)).Call(FN_STATUS_LEAVE);
    if (overlay) overlay->SetSystemCondition(0);
    mSystemConditionActive = 0;
    if (Sound()) {
      if (mPrevState == STATE_DVD_ERROR)
        Sound()->SetGlobalVolumeFactor(1.0f);
      else
        Sound()->ResumeAllSounds();
    }
    DScriptMgr::Pause(0);
  }

  if (!mSystemConditionActive && IsSystemCondition(state)) {
    if (overlay) overlay->SetSystemCondition(1);
    HostScriptCall c;
    c.Word((u32)UTState2Status((int)state));
    if (state == STATE_CONTROLLER_LOST) {
      c.Word((u32)mControllerStatus.messageId).Number((float)mControllerStatus.player);
      c.Number((float)(mControllerStatus.unused + 1));
    } else if (state == STATE_DVD_ERROR) {
      c.Number((float)(u32)mDVDErrorCode).Nil().Nil();
    } else {
      c.Nil().Nil().Nil();
    }
    if (VM::IsScriptContext())
      c.Delayed(FN_STATUS_ENTER);
    else
      c.Call(FN_STATUS_ENTER);
    mSystemConditionActive = 1;
    ControllerMgr::StopRumbling();
    if (Sound()) {
      if (state == STATE_DVD_ERROR)
        Sound()->SetGlobalVolumeFactor(0.0f);
      else
        Sound()->PauseAllSounds(1);
    }
    DScriptMgr::Pause(1);
  }

  if (!IsSystemCondition(mPrevState)) mRequests = 0;
}

void ROZida::StatusFnReadyCB(Database*, void* data, u32 size, void* user, int status) {
  ROZida* self = static_cast<ROZida*>(user);
  if (!self || status == DB_STATUS_CANCELLED) return;  // flushed with the object: wanted by nobody
  // Host: a status script that cannot be had (missing, empty, of neither
  // form), that its loader refuses, or that lacks either of the two
  // functions the flow calls is a damaged disc: without them the flow has no
  // disc-error screen, so the start-up one, whose texts are built in, keeps
  // the disc errors.
  const char* refused = nullptr;
  if (status != DB_STATUS_LOADED || !data) {
    refused = "could not be read";
  } else {
    const int loaded = DScriptMgr::LoadScript(static_cast<const char*>(data), (int)size, STATUS_SCRIPT);
    Mem_Free(data);
    if (!loaded)
      refused = "failed to load";
    else if (!DScriptMgr::HostHasFunction(FN_STATUS_ENTER) || !DScriptMgr::HostHasFunction(FN_STATUS_LEAVE))
      refused = "lacks the status functions";
  }
  self->mStatusScriptLoaded = 1;  // the flow's wait for it ends either way
  if (refused) {
    OSReport("ROZida: %s %s; disc errors keep the start-up screen\n", STATUS_SCRIPT, refused);
    ContentMgr::HostReportBadFile(STATUS_SCRIPT);
    return;
  }
  Quickstep_SetStartUpDVDErrorHandling(0);
  StreamMgr::HostGetDVDErrorCB(&self->mpfHostStartUpDVDErrorCB, &self->mpHostStartUpDVDErrorUser);
  StreamMgr::SetDVDErrorCB(OnDVDErrorCB, self);
  CFile* file = CFile::GetInstance();
  if (file) file->SetErrorCB(OnDVDErrorCB, self);
  if (Sound()) Sound()->SetDVDErrorCB(OnDVDErrorCB, self);
  OSReport("ROZida: %s loaded; disc-error callbacks on the streaming manager%s%s\n", STATUS_SCRIPT,
           file ? ", the file layer" : "", Sound() ? ", the sound manager" : "");
}

// Bad streaming returns to the state it interrupted (not always to the run
// state: the title streams too). While a disc error or a lost controller is
// current, the start and end only move the return point of that condition.
void ROZida::OnBadStreamingCB(int on, void* game) {
  ROZida* self = static_cast<ROZida*>(game);
  if (!self) return;
  Overlay* overlay = Overlay::mpOverlay;
  u32* retState = nullptr;
  u32* retSub = nullptr;
  if (self->mState == STATE_DVD_ERROR) {
    retState = &self->mDVDErrorState;
    retSub = &self->mDVDErrorSubStep;
  } else if (self->mState == STATE_CONTROLLER_LOST) {
    retState = &self->mControllerLostState;
    retSub = &self->mControllerLostSubStep;
  }
  if (on) {
    if (overlay) overlay->StartBadStreaming();
    if (retState) {
      if (*retState != STATE_BAD_STREAMING) {
        self->mBadStreamingState = *retState;
        self->mBadStreamingSubStep = *retSub;
        *retState = STATE_BAD_STREAMING;
        *retSub = 0;
      }
    } else if (self->mState != STATE_BAD_STREAMING) {
      self->mBadStreamingState = self->mState;
      self->mBadStreamingSubStep = self->mSubStep;
      self->SwitchState(STATE_BAD_STREAMING, 0);
    }
    return;
  }
  if (retState) {
    if (*retState == STATE_BAD_STREAMING) {
      *retState = self->mBadStreamingState;
      *retSub = self->mBadStreamingSubStep;
    }
  } else if (self->mState == STATE_BAD_STREAMING) {
    self->SwitchState(self->mBadStreamingState, self->mBadStreamingSubStep);
  }
  if (overlay) overlay->EndBadStreaming();
}

void ROZida::OnDVDErrorCB(int code, void* game) {
  ROZida* self = static_cast<ROZida*>(game);
  if (!self) return;
  // Host: the flow's screen draws its message in the text font; with the
  // font file refused, or its record or the button glyphs' font missing, it
  // would show none, so the start-up screen, whose text is built in, takes
  // the error.
  if (code != 0 && self->mState != STATE_DVD_ERROR && glTextMgr::HostLacksFont() &&
      self->mpfHostStartUpDVDErrorCB && self->mpfHostStartUpDVDErrorCB != OnDVDErrorCB) {
    self->mpfHostStartUpDVDErrorCB(code, self->mpHostStartUpDVDErrorUser);
    return;
  }
  if (code != 0 && self->mState != STATE_DVD_ERROR) {
    if (self->mState == STATE_CONTROLLER_LOST) {
      self->mDVDErrorState = self->mControllerLostState;
      self->mDVDErrorSubStep = self->mControllerLostSubStep;
      // The controller may still be missing: let the check announce it again.
      self->mControllerStatus.player = 0;
      self->mControllerStatus.messageId = 0;
    } else {
      self->mDVDErrorState = self->mState;
      self->mDVDErrorSubStep = self->mSubStep;
    }
    self->mDVDErrorCode = code;
    self->mControllerCheck = 0;
    self->SwitchState(STATE_DVD_ERROR, 0);
  } else if (code == 0 && self->mState == STATE_DVD_ERROR) {
    self->mControllerCheck = 1;
    self->SwitchState(self->mDVDErrorState, self->mDVDErrorSubStep);
  }
}

int ROZida::OnIsPlayerInWorld(void*) {
  PersonSim* sim = PlayerMgr::GetPersonSim(0);
  return sim ? sim->IsInWorld_RayCast() : 0;
}

void ROZida::DVDReadCallback(s32, DVDFileInfo*) {}

void ROZida::SwitchStateOnControllerLost() {
  if (!mControllerCheck) return;
  ControllerMgr::ControllerStatus status = {1, 0, 0};
  if (!ControllerMgr::CheckAllPlayerControllers(status)) {  // 0: a problem
    if (status.player == mControllerStatus.player && status.messageId == mControllerStatus.messageId) return;
    mControllerStatus = status;
    mpLostInput = ControllerMgr::GetPlayerInput(status.player);
    if (mState != STATE_CONTROLLER_LOST) {
      mControllerLostState = mState;
      mControllerLostSubStep = mSubStep;
    }
    SwitchState(STATE_CONTROLLER_LOST, 0);
  } else {
    mControllerStatus.messageId = 0;
    mControllerStatus.player = 0;
  }
}
