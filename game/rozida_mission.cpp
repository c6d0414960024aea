// ROZida (see rozida.h): the mission states. A mission is loaded (4),
// started (5), faded in (6) and run (7); from the run state it pauses (10),
// moves the player to another marker (12), restarts (13, 14) or ends (15,
// 16). The system conditions bad streaming (8), controller lost (9) and disc
// error (34) interrupt any state and return to it. States 11, 17 and 18 are
// entered by no transition.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "ai/aimanager.h"
#include "ai/aispatialmgr.h"
#include "character/personsim.h"
#include "character/personsimmgr.h"
#include "components/componentcontainermgr.h"
#include "components/componentfactory.h"
#include "components/descmgr.h"
#include "core/brixheap.h"
#include "core/byteorder.h"
#include "core/citymgr.h"
#include "core/controllermgr.h"
#include "core/crc32.h"
#include "core/db.h"
#include "core/dvdcontentmgr.h"
#include "core/hostnames.h"
#include "core/input.h"
#include "core/movie_wii.h"
#include "core/rominstance.h"
#include "core/streamdataentry.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "game/gamestate.h"
#include "game/mission.h"
#include "game/missionmgr.h"
#include "game/persistencemgr.h"
#include "game/rozida.h"
#include "gameplay/objectlockcomponent.h"
#include "gameplay/rainmgr.h"
#include "gameplay/skydome.h"
#include "gfx/halomgr.h"
#include "gfx/lightmgr.h"
#include "host/dvd.h"
#include "host/hostsettings.h"
#include "host/os.h"
#include "player/cutsceneingamemgr.h"
#include "player/playermgr.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"
#include "sound/soundmgr.h"
#include "ui/hbmmgr.h"
#include "ui/overlay.h"
#include "ui/overlaydesc.h"
#include "ui/subtitlemgr.h"

namespace {

constexpr u32 kSubtitleAlignCentre = 0x66D24070;
// The two fade-in steps, in the pre-run and the run state, compute the amount as 1.0 - 0.5 *
// timer, which reaches 0 at exactly this time. A change here needs the factor 0.5 changed with it,
// as it is one over these seconds.
constexpr float kFadeSeconds = 2.0f;
// Counted on the same state timer as the other fades, which the run state sets to zero before it
// switches to the restart.
constexpr float kRestartFadeSeconds = 3.0f;
// The pre-run fade counts frames of a float timer: a sum of 1/60 steps may
// land a hair below 2.0 on the frame that should end it.
constexpr float kTimerSlack = 1e-4f;

// The end of one mission.
u8 sDoesMissionHaveEndingMovie = 0;
// Copies, not pointers: the names are taken in step 0 of the delete, which also destroys the
// mission, and the movies play in steps 5 and 6, long after. An empty string means no movie in
// that slot.
char zPostMovie[2][64] = {};
// The first id starts with the movie, the second once no subtitle text is showing. A zero id means
// none, and the second is zeroed when it starts so that it cannot start again.
struct PostMovieSubtitle {
  u32 first, second;
} vPostMovieSubtitle[2] = {};
// One while the post-mission script call is still due. The end state clears it before making the
// call and sets it again when it leaves, so the next mission's end makes its own call.
u8 callPostMission = 1;

// The disc-error probe.
u8 gDVDErrorFileCreated = 0;
u8 gDVDErrorFileOpen = 0;
DVDFileInfo gDVDErrorFile = {};
// The DVD library wants read buffers aligned to 32 bytes. The probe asks for zero bytes, so
// nothing here depends on the contents.
alignas(32) u8 gDVDErrorProbe[32];

Keystone::Sound::SoundMgr* Sound() { return Keystone::Sound::SoundMgr::Get(); }
Overlay* Ovl() { return Overlay::mpOverlay; }
MissionMgr* Missions() { return MissionMgr::mpMgr; }
// Null both without a manager and without a mission; a world can run with no mission chosen, so
// callers have to test the result.
const Mission* CurrentMission() { return Missions() ? Missions()->GetMission() : nullptr; }

float FadeAmount() { return Ovl() ? Ovl()->mFadeAmount : 0.0f; }
void SetFade(float amount) {
  if (Ovl()) Ovl()->SetFadeAmount(amount);
}
void SetFadeRate(float rate) {
  if (Ovl()) Ovl()->mFadeRate = rate;
}

bool DatabaseIdle() { return DB_Pending() == 0; }
bool StreamReady() { return StreamMgr::isReady() != 0; }
bool GameIdle() { return !GameState::pGS || GameState::pGS->isIdle(); }
float VoiceVolume() { return GameState::pGS ? GameState::pGS->VolumeVo() : 1.0f; }

bool LoadingLocked() {
  const Mission* m = CurrentMission();
  return m && m->mLoadingLocked;
}

bool Pressed1(const Input* in) { return in && in->connected && (in->pressed & INPUT_BUTTON_1); }

bool CutsceneMayPause() { return CutSceneInGameMgr::IsPlaying() && CutSceneInGameMgr::IsCurrentCutscenePauseable(); }

// A copy of the name (empty for none), cut to the buffer.
void CopyName(char (&out)[64], const char* name) { snprintf(out, sizeof out, "%s", name ? name : ""); }

// Creates a full-screen movie with the block heap current at the options'
// voice volume; null (reported) when it cannot be opened.
MovieWII* NewMissionMovie(const char* name) {
  MovieWII* movie;
  {
    HeapScope scope(BlockHeap::GetHeapPointer());
    movie = static_cast<MovieWII*>(Movie_New(name, 640, 480, 0.0f, 0.0f, 0, 0));
  }
  // A movie object can exist although its file did not open. It is deleted here and null returned,
  // so the callers have one test to make before they go on without a movie.
  if (movie && movie->mOpenFailed) {
    OSReport("ROZida: Error, movie \"%s\" cannot be played; skipped\n", name);
    // Host: the mission record's movie, said once as a lack.
    char file[96];
    // A name "intro" becomes "intro.thp". Callers pass names already cut to 63 characters, so with
    // the extension and the terminator at most 68 of the 96 bytes are used.
    snprintf(file, sizeof file, "%s.thp", name);
    const u32 hash = Keystone::Crc32(file).Value();
    HostNames_Remember(hash, file);
    HostNames_ReportLack("file", hash, "the mission record's movie");
    delete movie;
    return nullptr;
  }
  if (movie) movie->SetVolume(VoiceVolume());
  return movie;
}

// Changes the overlay's subtitle placement for the movie; EndMissionMovies puts the overlay's own
// settings back with ResetSubtitlesToDesc.
void StartMovieSubtitle(u32 id) {
  if (Ovl()) Ovl()->SetSubtitlePositioning(0.2f, 0.2f, 0.6f, (int)kSubtitleAlignCentre);
  SubtitleMgr::SetFullWidthAvailable(1);
  SubtitleMgr::Start((int)id);
}

}  // namespace

// Writes a big-endian 1 into a four-byte save block keyed by the CRC of the movie's name. An empty
// name, no persistence manager or no block leaves the save untouched. Nothing is committed here;
// EndMissionMovies does that next.
void ROZida::MarkMovieSeen(const char* name) {
  PersistenceMgr* p = GameState::GetGamePersistence();
  if (!p || !name || !*name) return;
  if (void* block = p->Save(Keystone::Crc32(name).Value(), 4)) WriteBE32(block, 1);
}

// Needs a non-null mpMovie, which both callers test first. It returns true only when the movie is
// over and streaming has come to rest, so a caller may then delete the movie. The home menu is
// enabled on every frame a movie plays, and the delete's step 2222 turns it off again.
bool ROZida::UpdateMissionMovie(float dt) {
  HBMmgr::SetHomeMenuEnable(1);
  mpMovie->Update(ControllerMgr::GetPrimaryInput(), dt, 1);
  SubtitleMgr::Update(dt);
  return mpMovie->isDone() && StreamMgr::isIdle();
}

// Closes a whole run of movies, not a single one: only the name of the first is marked as seen,
// and the index goes back to 0 for the next user. The mark has to come before CommitGame to be
// part of that commit.
void ROZida::EndMissionMovies(const char* first) {
  if (Sound()) Sound()->ResumeGroup(1);
  MarkMovieSeen(first);
  if (GameState::pGS) GameState::pGS->CommitGame(0);
  SubtitleMgr::Stop();
  delete mpMovie;
  mpMovie = nullptr;
  mMovieIndex = 0;
  if (Ovl()) Ovl()->ResetSubtitlesToDesc();
}

// True implies that the overlay exists; the run state relies on this when it opens the pause menu
// through its overlay pointer without another test.
bool ROZida::PauseAllowed() const {
  Overlay* o = Ovl();
  return o && o->IsPauseAllowedNow() && !LoadingLocked();
}

// ---- Load, start, pre-run ------------------------------------------------------

void ROZida::UpdateStateLoadMission(float dt) {
  FrontEndSwitches(1, 0);
  MissionMgr* mgr = Missions();
  // One step runs per frame, and a break without a new sub-step tries the same step again on the
  // next. Steps 0 to 4 set up the managers and play the opening movies, 1111 to 1115 load the city
  // and the mission. Every way out of the movie steps leads to 1111.
  switch (mSubStep) {
    case 0: mSubStep++; break;
    case 1:
      if (StreamMgr::GetNumEntries(-1) == 0) mSubStep++;
      break;
    case 2:
      if (Ovl() && !Ovl()->IsDynArrayCleared()) break;
      CreateGameManagers(1);
      // On failure the helper has already switched to the title state, so the break has to follow
      // at once: the lines below would set city data and advance the sub-step of a state that is
      // no longer this one.
      if (!HostSetUpChosenMission()) {
        HostLeaveLoadToTitle();
        break;
      }
      SetCityData(mCityPath, mCityFile);
      mpMovie = nullptr;
      mSubStep++;
      break;
    case 3: {
      // A world without a mission plays no movie (it would wait here for good).
      if (mResume || !mMissionChosen || !mgr) {
        mSubStep = 1111;
        break;
      }
      if (!StreamReady()) break;
      char name[64];
      CopyName(name, mgr->GetMissionPreMovie(mMovieIndex));
      SetFade(0.0f);
      if (!name[0]) {
        mSubStep = 1111;
        break;
      }
      u32 subtitle = mgr->GetMissionPreMovieSubtitle(mMovieIndex);
      mpMovie = NewMissionMovie(name);
      if (mpMovie && subtitle) StartMovieSubtitle(subtitle);
      // Advances even when no movie could be opened; step 4 sees the null pointer and goes
      // straight on to the loading.
      mSubStep++;
      break;
    }
    case 4: {
      if (!mpMovie) {
        mSubStep = 1111;
        break;
      }
      if (!UpdateMissionMovie(dt)) break;
      // Looks one movie ahead. With movies at 0 and 1, the end of movie 0 finds a name at 1, so
      // the index becomes 1 and step 3 opens it; the end of movie 1 finds none and closes the run.
      // Subtitle placement is left alone between two movies.
      const char* next = mgr ? mgr->GetMissionPreMovie(mMovieIndex + 1) : nullptr;
      if (next && *next) {
        if (Sound()) Sound()->ResumeGroup(1);
        SubtitleMgr::Stop();
        delete mpMovie;
        mpMovie = nullptr;
        mMovieIndex++;
        mSubStep = 3;
        break;
      }
      EndMissionMovies(mgr ? mgr->GetMissionPreMovie(0) : nullptr);
      mSubStep = 1111;
      break;
    }
    case 1111:
      if (Ovl()) Ovl()->RunUser((int)FN_LOADING_SCREEN, 1, 1, 1, 0);
      SetFade(0.0f);
      mSubStep++;
      break;
    case 1112: {
      if (!DatabaseIdle() || !StreamReady()) break;
      StreamMgr::PrintDataNames();
      // A false result is tried again on the next frame, so the ambient colour and LoadMission
      // below run once, after the city has been created. Step 1113 relies on this when it uses
      // mpCity without a test.
      if (!CreateCity()) break;
      // The mission's colour is written straight into the light manager's ambient colour. A world
      // without a mission keeps the colour that was there.
      if (const Mission* m = CurrentMission()) {
        float* ambient = LightMgr::GetAmbientColorPtr();
        ambient[0] = m->GetDesc()->r;
        ambient[1] = m->GetDesc()->g;
        ambient[2] = m->GetDesc()->b;
      }
      if (mgr) mgr->LoadMission();
      mSubStep++;
      break;
    }
    case 1113:
      // The mission manager is updated while the load is awaited here and in the next step, ahead
      // of the test for its end.
      if (mgr) mgr->Update(dt);
      if (mpCity->isIdle() && DatabaseIdle() && (!Sound() || Sound()->IsAllSwapGroupLoaded())) mSubStep++;
      break;
    case 1114:
      if (mgr) mgr->Update(dt);
      PersonSimMgr::Update(dt);
      // Without a chosen mission nothing would ever report itself loaded, so that case passes at
      // once.
      if (!mMissionChosen || (mgr && mgr->IsMissionLoaded())) mSubStep++;
      break;
    case 1115: SwitchState(STATE_START_MISSION, 0); break;
  }
}

// The way out of load step 2 when the chosen mission cannot be set up. It takes down the managers
// that step has just created and clears the choice of mission, the resume flag and the selected
// world, so none of them carries over into the title.
void ROZida::HostLeaveLoadToTitle() {
  // Nothing of a city or a player exists yet; the title's load makes its
  // own game managers.
  DestroyGameManagers(1);
  SubtitleMgr::Destroy();
  FlushCityData();
  mMissionChosen = 0;
  mResume = 0;
  mSelectedWorld = 0;
  Overlay::SetHUD(0, 0);
  if (GameState::pGS) GameState::pGS->FlushMission();
  SwitchState(STATE_TITLE_LOAD_TITLE, 0);
}

void ROZida::UpdateStateStartMission(float dt) {
  FrontEndSwitches(1, 0);
  // Nothing advances while the game state is busy, and timers stand too. Both a fresh load and a
  // restart come through this state from sub-step 0; a restart finds its city still there.
  if (!GameIdle()) return;
  MissionMgr* mgr = Missions();
  bool cityIdle = !mpCity || mpCity->isIdle();
  switch (mSubStep) {
    case 0:
      // Read on the first step, while mPrevState still names the state that led here. The run
      // state later uses the result to report a start or a restart.
      mRestarted = mPrevState == STATE_RESTART_NOW;
      mHostOutOfWorld = 0;
      StartMission();
      mSubStep++;
      break;
    case 1:
      if (CreateStartMarker()) mSubStep++;
      break;
    case 2:
      FindStartPos();
      mSubStep++;
      break;
    case 3:
      if (!cityIdle) break;
      CreatePlayer();
      // The lock holds through the rest of the start and the pre-run; it is released as the
      // pre-run hands over to the run state.
      PlayerMgr::SetMovementLocked(1);
      PlayerMgr::CustomizationSetup(1);
      // A fixed short step in place of dt, so the components just created with the player get one
      // small update whatever the length of this frame.
      ComponentFactoryMgr::Update(0.01f);
      ComponentContainerMgr::Update(0.01f);
      mSubStep++;
      break;
    case 4:
      if (!cityIdle) break;
      AiSpatialMgr::InitCamera();
      RainMgr::Init();
      mStateTimer = 0;
      mSubStep++;
      break;
    case 5:
      // The half second has to be unbroken: one frame with a busy city sets the count back to
      // zero. At 60 frames a second this means about thirty idle frames in a row before the
      // mission's pre-startup begins.
      if (!cityIdle) {
        mStateTimer = 0;
        break;
      }
      mStateTimer += dt;
      if (mStateTimer > 0.5f) {
        if (mgr) mgr->MissionPreStartup();
        mSubStep++;
      }
      break;
    case 6:
      AiManager::Update(dt);
      if (mgr) mgr->Update(dt);
      if (!mMissionChosen || (mgr && mgr->IsMissionPreStartupDone())) mSubStep = 999;
      break;
    case 999:
      // The amount from which the pre-run's last step fades down to 0.
      SetFade(1.0f);
      SwitchState(STATE_PRE_RUN, 0);
      break;
  }
}

void ROZida::UpdateStatePreRun(float dt) {
  FrontEndSwitches(0, 0);
  if (!GameIdle()) return;
  bool ready = (!mpCity || mpCity->isIdle()) && StreamMgr::isIdle();
  switch (mSubStep) {
    case 0:
      Overlay::SetHUD(1, 1);
      if (Sound()) Sound()->SetGlobalVolumeFactor(1.0f);
      if (Missions()) (void)Missions()->IsRestart();  // takes the flag; a restart before the run is dropped
      mSubStep++;
      break;
    case 1:
      PersonSimMgr::Update(dt);
      PlayerMgr::Update(dt);
      mSubStep++;
      break;
    case 2:
      if (!ready) break;
      PlayerMgr::CustomizationSetup(2);
      mSubStep++;
      break;
    case 3:
      if (Ovl() && !Ovl()->IsPreloadFinished()) break;
      PlayerMgr::CustomizationSetup(3);
      // Step 4 holds a two-player game for as long as this stays set, updating persons and players
      // meanwhile. With one player the flag does not delay anything.
      if (PlayerMgr* pm = PlayerMgr::mpPlayerMgr) pm->player2Locked = 1;
      mSubStep++;
      break;
    case 4:
      if (PlayerMgr* pm = PlayerMgr::mpPlayerMgr; pm && pm->twoPlayer && pm->player2Locked) {
        PersonSimMgr::Update(dt);
        PlayerMgr::Update(dt);
        break;
      }
      mSubStep++;
      break;
    case 5:
      if (!ready) break;
      if (Sound()) Sound()->LoadCurrentVO();
      // The timer is not touched in steps 6 and 7, so the fade in step 8 starts from zero however
      // long the voice-over takes to load.
      mStateTimer = 0;
      mSubStep++;
      break;
    case 6:
      if (!Sound() || Sound()->IsVOLoaded()) mSubStep++;
      break;
    case 7:
      if (Ovl()) Ovl()->RunUser((int)FN_MISSION_START, 1, 1, 1, 0);
      SetFade(1.0f);
      mResume = 0;
      mSubStep++;
      break;
    case 8:
      // A locked loading screen ends this state without the fade. The amount stays as it is, and
      // the run state takes the fade over once the mission's mLoadingReleased is set.
      if (LoadingLocked()) {
        PlayerMgr::SetMovementLocked(0);
        SwitchState(STATE_RUN, 0);
        break;
      }
      UpdateWorld(dt);
      mStateTimer += dt;
      if (mStateTimer >= kFadeSeconds - kTimerSlack) {
        mStateTimer = 0;
        SetFade(0.0f);
        if (Ovl()) Ovl()->FreeFadingTexture();
        SwitchState(STATE_RUN, 0);
        PlayerMgr::SetMovementLocked(0);
        break;
      }
      // The amount falls from 1 to 0 over two seconds: 0.75 after half a second, 0.5 after one.
      // The clamp keeps it between 0 and 1.
      SetFade(fminf(1.0f, fmaxf(0.0f, 1.0f - 0.5f * mStateTimer)));
      break;
  }
}

// ---- Run and pause ------------------------------------------------------------------

void ROZida::UpdateStateRun(float dt) {
  FrontEndSwitches(1, 1);
  // The fade after a locked loading screen, once the script releases it.
  Mission* mission = Missions() ? Missions()->GetMission() : nullptr;
  if (mission && mission->mLoadingReleased) {
    mStateTimer += dt;
    if (mStateTimer >= kFadeSeconds - kTimerSlack) {
      mStateTimer = 0;
      SetFade(0.0f);
      if (Ovl()) Ovl()->FreeFadingTexture();
      mission->mLoadingReleased = 0;
    } else {
      SetFade(fminf(1.0f, fmaxf(0.0f, 1.0f - 0.5f * mStateTimer)));
    }
  } else {
    mStateTimer = fminf(mStateTimer + dt, kFadeSeconds);
  }
  // The first frame in this state updates no world and takes no decision. The report is made only
  // when the pre-run came before, so a return from a pause or a transition does not report another
  // start.
  if (mSubStep == 0) {
    if (mPrevState == STATE_PRE_RUN) {
      MissionMgr::ReportHeaps(mRestarted ? "restart" : "start");
      MissionMgr::ReportHero(mRestarted ? "restart" : "start");
    }
    mSubStep = 1;
    return;
  }
  if (!mControllerCheck || !GameIdle()) return;

  if (mRequests & (1u << REQ_QUIT_TO_TITLE)) {
    // The quit stands: this frame's world still updates, but no later
    // decision of the frame may replace the switch.
    mQuitToTitle = 1;
    SwitchState(STATE_PRE_END_MISSION, 0);
    UpdateWorld(dt);
    return;
  }
  // Taken before the world update, so the transition test below goes by the requests as they stood
  // when the frame began, whatever the update does to them.
  u32 requests = mRequests;
  UpdateWorld(dt);
  MissionMgr* mgr = Missions();
  Overlay* o = Ovl();
  // Leaving the world only marks the mission's restart. The switch of state is left to the chain
  // below, so that one frame makes one decision.
  if (mgr && mgr->GetMission() && HostHeroLeftWorld(dt)) mgr->GetMission()->mRestart = 1;
  // The first match wins, so the order is the priority: restarts, then the end of the mission,
  // then a transition, then pauses. A restart under way fades for a while first; a plain restart
  // goes to the immediate one.
  if (mgr && mgr->IsRestarting()) {
    SetFadeRate(2.0f);
    // The restart state counts this timer up to 3 seconds, while the run state may have let it
    // climb to 2.
    mStateTimer = 0;
    SwitchState(STATE_RESTART_MISSION, 0);
  } else if (mgr && mgr->IsRestart()) {
    SwitchState(STATE_RESTART_NOW, 0);
  } else if (mgr && mgr->IsNextMission()) {
    // Moved on before the old mission is deleted; the end state then goes on to a load, with the
    // new number already in place.
    mSelectedWorld++;
    SwitchState(STATE_PRE_END_MISSION, 0);
  } else if (mgr && mgr->IsGameOver()) {
    mGameFinished = 1;
    SwitchState(STATE_PRE_END_MISSION, 0);
  } else if (requests & (1u << REQ_TRANSITION)) {
    SwitchState(STATE_TRANSITION, 0);
  } else if (o && o->IsPaused()) {
    // Here the overlay was paused by something other than the button test below, and it decides
    // whether the sounds stop with it. A pause by button stops them in any case.
    if (o->IsSoundPaused() && Sound()) Sound()->PauseAllSounds(0);
    SwitchState(STATE_PAUSE, 0);
    DScriptMgr::Pause(1);
  } else if (PauseAllowed()) {
    // The lowest player number that presses button 1 wins and the loop ends, so two presses in one
    // frame cannot pause twice. A cut-scene that may be paused gets its own pause in place of the
    // menu.
    for (int player = 1; player <= 4; player++) {
      if (!Pressed1(ControllerMgr::GetPlayerInput(player))) continue;
      if (CutsceneMayPause()) {
        CutSceneInGameMgr::DoPause();
      } else if (!(GameState::pGS && GameState::pGS->isAutoSaving())) {
        OSReport("ROZida: the pause menu (0x%08X) for player %d\n", FN_PAUSE_MENU, player);
        o->RunUser((int)FN_PAUSE_MENU, 1, 1, player, 0);
      }
      if (Sound()) Sound()->PauseAllSounds(0);
      DScriptMgr::Pause(1);
      SwitchState(STATE_PAUSE, 0);
      break;
    }
  }
}

// Measures unbroken time outside the world. One frame inside, or having no hero, sets the count
// back to zero. It returns true for a single frame and then counts afresh, so a hero still outside
// is given the full time again.
bool ROZida::HostHeroLeftWorld(float dt) {
  const PersonSim* hero = PlayerMgr::GetPersonSim(0);
  if (!hero || OnIsPlayerInWorld(this)) {
    mHostOutOfWorld = 0;
    return false;
  }
  mHostOutOfWorld += dt;
  if (mHostOutOfWorld < HOST_OUT_OF_WORLD_SECONDS - kTimerSlack) return false;
  mHostOutOfWorld = 0;
  const V_t* at = hero->GetPos();
  OSReport("ROZida: the hero left the world at (%.1f, %.1f, %.1f) at frame %u: back to the checkpoint\n", at->x, at->y,
           at->z, Host_FrameCount());
  return true;
}

// The world stands on the frames the overlay is paused and moves on the one
// its menu closes on (the overlay's update comes first); the run state's
// first frame then stands, so a pause of N frames in this state shifts the
// game by N.
void ROZida::UpdateStatePause(float dt) {
  FrontEndSwitches(1, 1);
  UpdateWorld(dt);
  Overlay* o = Ovl();
  // While the overlay holds its game lock, no request is acted on and the pause cannot end.
  if (o && o->IsGameLock()) return;
  // Throws away the pending mission, game and option changes before the mission ends. No quit flag
  // is set here, so the end state's ordinary way on is to load a mission again.
  if (mRequests & (1u << REQ_RESUME_GAME)) {
    if (GameState::pGS) {
      GameState::pGS->CancelMission(0);
      GameState::pGS->CancelGame(0);
      GameState::pGS->CancelOptions();
    }
    SwitchState(STATE_PRE_END_MISSION, 0);
  } else if (mRequests & (1u << REQ_ABANDON)) {
    mAbandon = 1;
    SwitchState(STATE_PRE_END_MISSION, 0);
  } else if (mRequests & (1u << REQ_QUIT_TO_TITLE)) {
    mQuitToTitle = 1;
    SwitchState(STATE_PRE_END_MISSION, 0);
  } else if (o && o->IsPaused()) {
    // A pause with a menu ends when the overlay is no longer paused, so button 1 matters here only
    // for a cut-scene. The same DoPause call that began its pause in the run state ends it.
    if (!CutsceneMayPause()) return;
    u32 enabled = ControllerMgr::GetEnabledChannels();
    for (int c = 0; c < 4; c++) {
      // Goes by controller channel, not by player number. With an enabled mask of binary 0101,
      // channels 0 and 2 are looked at and the others passed over.
      if (!(enabled & (1u << c)) || !Pressed1(ControllerMgr::GetChannelInput(c))) continue;
      CutSceneInGameMgr::DoPause();
      if (Sound()) Sound()->ResumeAllSounds();
      DScriptMgr::Pause(0);
      SwitchState(STATE_RUN, 0);
      break;
    }
  } else {
    if (Sound()) Sound()->ResumeAllSounds();
    DScriptMgr::Pause(0);
    SwitchState(STATE_RUN, 0);
  }
}

// Neither updates the world nor switches away, so the state lasts until something else changes it.
void ROZida::UpdateStateDebugPause(float) {}

// ---- System conditions ------------------------------------------------------------

void ROZida::UpdateStateBadStreaming(float) { FrontEndSwitches(0, 0); }

void ROZida::UpdateStateControllerLost(float) {
  FrontEndSwitches(0, 1);
  ControllerMgr::ControllerStatus status = {1, 0, 0};
  int fine = ControllerMgr::CheckAllPlayerControllers(status);
  // Host: a change of the problem (the remote back, or another problem) is
  // announced afresh, as the disc-error state does for a new drive status,
  // so that the screen can say what to do now: code 0 with the lost player
  // means press A.
  if (status.messageId != mControllerStatus.messageId) {
    // When all is well again, the player number comes from the stored status, which still names
    // who lost the controller.
    const int player = fine ? mControllerStatus.player : status.player;
    HostScriptCall().Word(STATUS_CONTROLLER_LOST).Call(FN_STATUS_LEAVE);
    HostScriptCall()
        .Word(STATUS_CONTROLLER_LOST)
        .Word(status.messageId)
        .Number((float)player)
        .Number((float)(status.unused + 1))
        .Call(FN_STATUS_ENTER);
  }
  mControllerStatus = status;
  if (!fine) return;
  // A controller that is back is not enough: button A must be pressed on the input that was lost.
  // Until then the interrupted state keeps waiting.
  if (!mpLostInput || !(mpLostInput->pressed & INPUT_BUTTON_A)) return;
  mpLostInput = nullptr;
  // The sub-step is put back with the state, so the interrupted state goes on at the step where it
  // stopped and does not begin again.
  SwitchState(mControllerLostState, mControllerLostSubStep);
}

void ROZida::UpdateStateDVDError(float) {
  FrontEndSwitches(0, 1);
  // One probe serves one disc error. The flag keeps later frames from issuing another read, even
  // when the file could not be opened, and the drive's recovery clears it for the next error.
  if (!gDVDErrorFileCreated) {
    // The probe: a read of nothing, which waits while the drive cannot read.
    gDVDErrorFileCreated = 1;
    gDVDErrorFileOpen = DVDOpen("system.cnf", &gDVDErrorFile) ? 1 : 0;
    if (gDVDErrorFileOpen)
      DVDReadAsyncPrio(&gDVDErrorFile, gDVDErrorProbe, 0, 0, DVDReadCallback, 2);
    else
      OSReport("ROZida: the disc-error probe cannot open \"system.cnf\"\n");
  }
  s32 status = DVDGetDriveStatus();
  // The drive has no work left, so the probe's read is over. The file is closed only if it was
  // opened, and the flags are cleared before the callback is told that the error is past.
  if (status == DVD_STATE_END) {
    ContentMgr::mErrorCode = 0;
    if (gDVDErrorFileOpen) DVDClose(&gDVDErrorFile);
    gDVDErrorFileOpen = 0;
    gDVDErrorFileCreated = 0;
    mLastDriveStatus = status;
    OnDVDErrorCB(0, this);
    return;
  }
  // DVD_STATE_END is 0, so after a recovery the first status of a new error is not taken for a
  // change. Later, a move from no disc to wrong disc, for example, closes the old screen and opens
  // one for the new status.
  if (mLastDriveStatus > 0 && status != mLastDriveStatus &&
      (status == DVD_STATE_NO_DISK || status == DVD_STATE_WRONG_DISK || status == DVD_STATE_RETRY)) {
    HostScriptCall().Word(STATUS_DVD_ERROR).Call(FN_STATUS_LEAVE);
    HostScriptCall().Word(STATUS_DVD_ERROR).Number((float)status).Nil().Nil().Call(FN_STATUS_ENTER);
  }
  mLastDriveStatus = status;
}

// ---- Transition and restart ----------------------------------------------------------

// A target that names no placed instance could never become ready: the
// transition is reported once and ends at once, the player left where it
// stands, with the callback called as for a finished transition.
void ROZida::UpdateStateTransition(float) {
  switch (mSubStep) {
    case 0:
      if (PlayerMgr::GetCamera(4)) PlayerMgr::ResetFollowCameraState();
      // Host: a menu's pick moves the hero to a place the mission's views
      // were not made for: a cut-scene stops (putting back what it
      // changed), its line ends, and the player's own follow camera takes
      // over whatever camera the mission had made current, with no blend
      // from it (the beam puts it behind him). A script's own transition
      // leaves them going.
      if (mHostTransitionForMenu) {
        CutSceneInGameMgr::Stop(1, nullptr);
        SubtitleMgr::Stop();
        PlayerMgr::HostLetGoOfCameras();
      }
      // Host: a player pushing a box lets go of it at once; the beam's
      // let-go move would keep him on it past the transition's end, while
      // the box's cell may go.
      for (int n = 0; n < PlayerMgr::MAX_PLAYERS; n++) {
        PersonSim* p = PlayerMgr::GetPersonSim(n);
        if (p && p->mnMode == PM_PUSHBOXFREEFORM) p->SwitchMode(PM_IDLE);
      }
      DestroyStartMarker();
      {
        // A marker not there is named, with the list the pause menu's pick
        // took it from.
        HostNamesGiver given(mHostTransitionForMenu
                                 ? "the front end's world_start_markers (the pause menu's \"Back to the start\")"
                                 : "a script's transition");
        HostNamesHandAgain again(mHostTransitionNames);
        mpStartMarker = RomInstanceStr::Create(mTransitionTarget, 0, 0);
      }
      // Cleared after its last use, or a later transition from a script would be treated as a
      // menu's pick and would stop the cut-scene.
      mHostTransitionForMenu = 0;
      AiManager::Flush();
      // The world test is taken off the city while the player is moved. Each way out of this state
      // goes through EndTransition, which puts it back.
      if (mpCity) mpCity->SetIsPlayerInWorldCB(nullptr, nullptr);
      if (!mpStartMarker) {
        if (!mTransitionTarget) OSReport("ROZida: Error, a transition to no marker\n");
        EndTransition();
        break;
      }
      mSubStep++;
      break;
    case 1:
      if (mpStartMarker && mpStartMarker->isReady()) mSubStep++;
      break;
    case 2:
      FindStartPos();
      mSubStep++;
      break;
    case 3: {
      const RomInstance* marker = mpStartMarker ? mpStartMarker->RomInstance() : nullptr;
      if (!marker) {  // its record refused (with the unit's log line): the hero stays
        OSReport("ROZida: Error, the transition's marker 0x%08X cannot be used\n", mTransitionTarget);
        EndTransition();
        break;
      }
      V_t pos;
      float heading = MarkerPlacement(marker, &pos);
      // Repeated on every frame until the city is idle, so the player is held at the marker while
      // the city around it is still busy.
      PlayerMgr::Beam(&pos, heading, 0);
      if (mpCity && !mpCity->isIdle()) break;
      EndTransition();
      break;
    }
  }
}

void ROZida::EndTransition() {
  if (mpCity) mpCity->SetIsPlayerInWorldCB(OnIsPlayerInWorld, this);
  // The callback is moved out of the member before it is called, so one that sets up another
  // transition callback does not have it overwritten afterwards.
  if (HostScriptFunctionRef fn = std::move(mpTransitionCB)) HostScriptCall().Call(fn.Get());
  SwitchState(STATE_RUN, 0);
}

void ROZida::UpdateStateRestartMission(float dt) {
  FrontEndSwitches(0, 0);
  if (!GameIdle()) return;
  mStateTimer += dt;
  UpdateWorld(dt);
  // The first frame only advances the sub-step, though its time already counts. The world keeps
  // moving until the three seconds are over.
  if (mSubStep == 0)
    mSubStep = 1;
  else if (mStateTimer >= kRestartFadeSeconds - kTimerSlack)
    SwitchState(STATE_RESTART_NOW, 0);
}

void ROZida::UpdateStateRestartMissionNow(float) {
  FrontEndSwitches(0, 0);
  if (!GameIdle()) return;
  HaloMgr::ResetHaloTrailHistory();
  // The mission is finished and the player destroyed, but the city is kept, so the restart goes to
  // the start state and not back to the load. Coming from this state is also what makes the start
  // state set mRestarted.
  if (Missions()) Missions()->FinishMission();
  AiManager::Flush();
  DestroyPlayer();
  CutSceneInGameMgr::Stop(1, nullptr);
  SubtitleMgr::Stop();
  SwitchState(STATE_START_MISSION, 0);
}

// ---- End of the mission -------------------------------------------------------------

void ROZida::UpdateStatePreEndMission(float dt) {
  FrontEndSwitches(0, 1);
  // A checkpoint's autosave still waiting for the game state is taken
  // before the mission's end goes on.
  if (!GameIdle() || (Missions() && !Missions()->HostAutoSaveTaken())) return;
  switch (mSubStep) {
    case 0:
      Overlay::SetHUD(0, 0);
      if (Sound()) {
        // The ways from the pause to this state do not resume the sounds, so it is done here,
        // before the volume goes to zero for the silent end of the mission.
        Sound()->ResumeAllSounds();
        Sound()->SetGlobalVolumeFactor(0.0f);
      }
      mStateTimer = 0;
      mSubStep++;
      break;
    case 1:
      mStateTimer += dt;
      if (mStateTimer <= 2.0f) break;
      if (Ovl())
        for (int player = 1; player <= 4; player++) Ovl()->SetCursorEnable(player, 0, 0);
      SetFadeRate(1.0f);
      mSubStep++;
      break;
    case 2:
      // A mission that wants a fade at its end holds this step until the overlay's amount is
      // exactly 1.0; others pass at once.
      if (Missions() && Missions()->IsMissionFadeAtEnd() && FadeAmount() != 1.0f) break;
      // The mission has to be told before the next state, whose first step finishes and destroys
      // it.
      if (mAbandon) {
        if (Missions()) Missions()->AbandonMission();
        mAbandon = 0;
      }
      if (Ovl()) Ovl()->SetCutsceneRenderBar(0.0f);
      SwitchState(STATE_END_MISSION, 0);
      if (Sound()) {
        Sound()->SetGlobalVolumeFactor(1.0f);
        Sound()->UnloadAllSwapGroups();
      }
      break;
  }
}

void ROZida::UpdateStateEndMission(float dt) {
  FrontEndSwitches(1, 1);
  // The delete stays on its last step and keeps returning true, so the lines below run on every
  // frame from then on, until a continue request leaves the state.
  if (!internalUpdateMissionDelete(dt, 1)) return;
  DScriptMgr::Pause(0);
  // Tested before the script call: the first frame without a request calls the post-mission
  // function, and later frames wait for the overlay. Quitting to the title comes before a finished
  // game, and a finished game before loading the next mission.
  if (Ovl() && Ovl()->mbContinueRequest) {
    Ovl()->mbContinueRequest = 0;
    if (mQuitToTitle) {
      SwitchState(STATE_TITLE_LOAD_TITLE, 0);
      mQuitToTitle = 0;
    } else if (mGameFinished) {
      void* credits = nullptr;
      DescMgr::FindAllByType((int)Keystone::Crc32("creditsscreenworld"), &credits, 1);
      // Without a credits description in the data the pointer stays null and this is false.
      mCreditsAfterEnding = credits && static_cast<CreditsScreenWorldDesc*>(credits)->endMission != 0;
      mCreditsMode = 1;
      SwitchState(STATE_TITLE_LOAD_TITLE, 0);
    } else {
      SwitchState(STATE_LOAD_MISSION, 0);
    }
    callPostMission = 1;
  } else if (callPostMission) {
    OSReport("ROZida: the post-mission function (0x%08X)\n", FN_POST_MISSION);
    callPostMission = 0;
    HostScriptCall().Call(FN_POST_MISSION);
  }
}

// Shared by the end of a mission and the final destroy; the latter passes 0 and so goes from step
// 4 to 2222 without a movie. Success, movie names and subtitles are read in step 0 because the
// same step destroys the mission. The player goes before the mission, and the city after both.
bool ROZida::internalUpdateMissionDelete(float dt, int allowEndingMovie) {
  MissionMgr* mgr = Missions();
  switch (mSubStep) {
    case 0: {
      if (mpCity && !mpCity->isIdle()) break;
      sDoesMissionHaveEndingMovie = mMissionChosen && mgr && mgr->IsMissionSucceeded();
      const MissionDesc* d = CurrentMission() ? CurrentMission()->GetDesc() : nullptr;
      for (int i = 0; i < 2; i++) CopyName(zPostMovie[i], mgr ? mgr->GetMissionPostMovie(i) : nullptr);
      vPostMovieSubtitle[0] = {d ? d->postMovieSubtitle1 : 0, d ? d->postMovieSubtitle2 : 0};
      vPostMovieSubtitle[1] = {d ? d->postMovieSubtitleB1 : 0, d ? d->postMovieSubtitleB2 : 0};
      mMovieIndex = 0;
      if (mgr) {
        mgr->SetUnloading(1);
        mgr->FinishMission();
      }
      ObjectLockComponent_ForceUnlockAll();
      CutSceneInGameMgr::Stop(1, nullptr);
      AiManager::Flush();
      delete mpSkyDome;
      mpSkyDome = nullptr;
      DestroyPlayer();
      if (mgr) mgr->DestroyMission();
      mSubStep++;
      break;
    }
    case 1:
      if (mpCity) mpCity->Destroy();
      mSubStep++;
      break;
    case 2:
      // Steps 2 and 3 may each take many frames: the city's memory is released only after its dead
      // parts are reported gone.
      if (DeleteDeadCity(1)) mSubStep++;
      break;
    case 3:
      if (ReleaseCityMemory()) mSubStep++;
      break;
    case 4:
      // The delayed deletes are flushed only when streaming is idle, and the step passes once the
      // flush returns 0.
      if (StreamMgr::isIdle() && StreamMgr::FlushDelayedDelete() == 0) {
        if (GameState::pGS) GameState::pGS->FlushMission();
        mSubStep = allowEndingMovie ? 5 : 2222;
      }
      break;
    case 5:
      // Set in advance, so each early break below goes on to the cleanup; only a movie that really
      // opened replaces it with 6.
      mSubStep = 2222;
      if (mResume || !sDoesMissionHaveEndingMovie || !StreamReady() || !zPostMovie[mMovieIndex][0]) break;
      mpMovie = NewMissionMovie(zPostMovie[mMovieIndex]);
      if (!mpMovie) break;
      if (u32 first = vPostMovieSubtitle[mMovieIndex].first) StartMovieSubtitle(first);
      mSubStep = 6;
      break;
    case 6: {
      if (!mpMovie) {
        mSubStep = 2222;
        break;
      }
      bool done = UpdateMissionMovie(dt);
      u32& second = vPostMovieSubtitle[mMovieIndex].second;
      if (!SubtitleMgr::CurrentText() && second) {
        SubtitleMgr::Start((int)second);
        second = 0;
      }
      if (!done) break;
      mMovieIndex++;
      // With two names the index goes from 0 to 1 and step 5 opens the second; after that it is 2,
      // and the test against 2 keeps it from reading past the array.
      if (mMovieIndex < 2 && zPostMovie[mMovieIndex][0]) {
        delete mpMovie;
        mpMovie = nullptr;
        mSubStep = 5;
        break;
      }
      EndMissionMovies(zPostMovie[0]);
      mSubStep = 2222;
      break;
    }
    case 2222:
      HBMmgr::SetHomeMenuEnable(0);
      SubtitleMgr::Destroy();
      mSubStep++;
      break;
    case 2223: return true;
  }
  return false;
}

void ROZida::UpdateStateGameoverScreen(float) {
  FrontEndSwitches(1, 1);
  Overlay* o = Ovl();
  if (!o) return;
  switch (mSubStep) {
    case 0: {
      if (!StreamReady()) break;
      const OverlayDesc* d = static_cast<const OverlayDesc*>(Overlay::SafeDesc());
      if (!d) break;
      // A texture already held is not requested again, and a description without one requests
      // nothing.
      if (!o->mpTexTop && d->gameOverTop) o->mpTexTop = Overlay::HostStreamDescTexture(d->gameOverTop);
      if (!o->mpTexBottom && d->gameOverBottom) o->mpTexBottom = Overlay::HostStreamDescTexture(d->gameOverBottom);
      mSubStep++;
      break;
    }
    case 1: {
      auto resolved = [](const StreamDataEntry* u) { return u && (u->Flags() & SDE_RELOCATED); };
      if (!resolved(o->mpTexTop) || !resolved(o->mpTexBottom)) break;
      o->SetFadeAmount(1.0f);
      // A negative rate brings the amount down from 1.0, and step 2 waits for 0. After the button
      // the sign is turned, and step 4 waits for 1.0 before going to the title.
      o->mFadeRate = -2.0f / 3.0f;
      mSubStep++;
      break;
    }
    case 2:
      if (o->mFadeAmount == 0.0f) mSubStep++;
      break;
    case 3: {
      Input* in = ControllerMgr::GetPrimaryInput();
      if (!in || !(in->pressed & (INPUT_BUTTON_A | INPUT_BUTTON_1))) break;
      o->SetFadeAmount(0.0f);
      o->mFadeRate = 1.0f / 3.0f;
      mSubStep++;
      break;
    }
    case 4:
      if (o->mFadeAmount != 1.0f) break;
      o->SetFadeAmount(0.0f);
      ReleaseTitleTextures();
      mMissionChosen = 0;
      SwitchState(STATE_TITLE_LOAD_TITLE, 0);
      break;
  }
}

void ROZida::UpdateStateDestroy(float dt) {
  FrontEndSwitches(0, 0);
  // Done is reported only when the whole delete has run through, which may take many frames.
  if (internalUpdateMissionDelete(dt, 0)) mDone = 1;
}

// ---- Rendering ------------------------------------------------------------------------

void ROZida::RenderStatePause() {
  if (!Ovl() || !Ovl()->IsGameLock()) RenderGameRunning();
}

void ROZida::RenderStateEndMovie() {
  // Draws nothing while the game state is busy or when no movie is open, as between two movies.
  if (GameIdle() && mpMovie) mpMovie->Render();
}
