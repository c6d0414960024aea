// ROZida (see rozida.h): the front-end states. The strap and Nunchuk
// warnings, start-up and the save-data boot check, the boot logos and
// movies, the title (its world loaded, started and run behind the title
// menu), the credits, and the title end that tears the title world down
// before the title, a new game, a saved game or the credits.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ai/aimanager.h"
#include "ai/aispatialmgr.h"
#include "character/personsimmgr.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "components/componentfactory.h"
#include "components/descmgr.h"
#include "components/triggermgr.h"
#include "core/brixheap.h"
#include "core/citymgr.h"
#include "core/controllermgr.h"
#include "core/crc32.h"
#include "core/db.h"
#include "core/dvdcontentmgr.h"
#include "core/hostfields.h"
#include "core/hostnames.h"
#include "core/input.h"
#include "core/movie_wii.h"
#include "core/rominstance.h"
#include "core/streamdataentry.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "game/gamestate.h"
#include "game/loadsets.h"
#include "game/missionmgr.h"
#include "game/rozida.h"
#include "game/savegame_wii.h"
#include "gameplay/objectlockcomponent.h"
#include "gameplay/rainmgr.h"
#include "gameplay/seekerfume.h"
#include "gameplay/skydome.h"
#include "gfx/decalmgr.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/gltextmgr.h"
#include "gfx/lightmgr.h"
#include "gfx/meadow.h"
#include "gfx/rendermgr.h"
#include "gfx/skelanimcache.h"
#include "gfx/texobj.h"
#include "gfx/wiigl_new.h"
#include "host/os.h"
#include "host/sc.h"
#include "player/cutsceneingamemgr.h"
#include "player/player.h"
#include "player/playerinput.h"
#include "player/playerinputmgr.h"
#include "player/playermgr.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"
#include "sound/soundemitter.h"
#include "sound/soundmgr.h"
#include "ui/hbmmgr.h"
#include "ui/overlay.h"
#include "ui/overlaydesc.h"
#include "ui/scrollcredits.h"
#include "ui/subtitlemgr.h"

// Runs the game's front end as frame-driven step machines: an update method looks at mSubStep,
// does one step and returns, so loads and fades are polled across frames instead of blocking. A
// step moves on by changing mSubStep, and a state hands over through SwitchState with the sub-step
// to start at. The title's world is built over several states, which share the city, start marker,
// sky dome and music held in ROZida's fields; internalUpdateTitleEnd later takes these down for
// the states that leave the title. The render methods draw from the same fields, partly through
// callbacks queued with RenderObj_AddCB, and use mSubStep to know what is ready to show.
const ROZida::BootMovie ROZida::aMovies[ROZida::NUM_BOOT_MOVIES] = {
    {"fmv/corvane", 640, 480, 1},
    {"fmv/ostrel", 640, 480, 1},
    {"fmv/marlow", 640, 480, 1},
    {"fmv/havok", 640, 480, 1},
};

namespace {

constexpr u32 kMsgStart = 0x9F79558F;  // Keystone::Crc32("start")
constexpr u32 kBanIconTexture = 0x8C7D2DB1;
constexpr u32 kNunchukPicture = 0xEBC0C6A9;
constexpr u32 kNunchukText = 0x56B343A4;
// The count of failed opens that gives a boot movie up: failures 1 and 2 leave the step as it is,
// so the next frame tries again, and failure 3 reports the file and goes on without it.
constexpr int kMovieAttempts = 3;
// Host: seconds the title's load waits for the last world's units before it
// names those still held.
constexpr float kTitleLoadWaitReport = 5.0f;
// These bits are masked out of the press that ends the strap warning. Another button pressed in
// the same frame still counts, since its own bit survives the mask.
constexpr u32 kStrapSkipIgnored = INPUT_BUTTON_HOME | INPUT_BUTTON_C | INPUT_BUTTON_Z;

Keystone::Sound::SoundMgr* Sound() { return Keystone::Sound::SoundMgr::Get(); }
Overlay* Ovl() { return Overlay::mpOverlay; }

// 1 is the covered end of a fade and 0 the clear one. The states compare with exactly 0 or 1, so
// they rely on the overlay ending a fade on that very value. Without an overlay the result is 0,
// which satisfies a wait for a clear screen but not one for a covered screen.
float FadeAmount() { return Ovl() ? Ovl()->mFadeAmount : 0.0f; }
// The amount is where the fade starts, not where it ends; the sign of the rate gives the
// direction. Fade(1, -2) starts covered and clears, Fade(0, 2) starts clear and covers, and
// Fade(0, 0) leaves the screen clear with no fade running.
void Fade(float amount, float rate) {
  if (!Ovl()) return;
  Ovl()->SetFadeAmount(amount, 0, 0, 0);
  Ovl()->mFadeRate = rate;
}

bool DatabaseIdle() { return DB_Pending() == 0; }
bool StreamReady() { return StreamMgr::isReady() != 0; }
// A flow without a game state counts as idle, so steps that wait for the game state's work go on
// instead of waiting for an object that is not there.
bool GameIdle() { return !GameState::pGS || GameState::pGS->isIdle(); }
// A picture's wait ends once its unit is resolved: relocated and usable, or
// refused (its record failed the check, with the unit's log line), which the
// warnings, logos and title then show without: they play on without it.
bool Settled(const StreamDataEntry* u) { return u && (u->Flags() & SDE_RESOLVED); }

// The descriptor file of the title's worlds and the overlay's record.
constexpr const char* kUniverseFile = "global/scripts/universe.ddf";

// Without a primary input this is 0, which reads as no button pressed, so callers can mask the
// result without a null check of their own.
u32 Pressed() {
  Input* in = ControllerMgr::GetPrimaryInput();
  return in ? in->pressed : 0;
}

// Creates the overlay title texture in *slot unless there is one; true
// when it exists. The overlay record's pictures (not the boot logos) are
// named when lacking.
bool TitleTexture(StreamDataEntry** slot, u32 name, bool fromRecord = false) {
  // A filled slot is kept whatever name is asked for, so calling again makes no second texture,
  // but showing another picture needs the slot emptied first. A name of 0 creates nothing and
  // gives false unless the slot was already filled.
  if (!*slot && name) *slot = fromRecord ? Overlay::HostStreamDescTexture(name) : TexRomStr::Create(name, 0, 0);
  return *slot != nullptr;
}

const OverlayDesc* OvlDesc() { return static_cast<const OverlayDesc*>(Overlay::SafeDesc()); }

// Draws a rectangle with the current colour and texture. The corners go in strip order, both at y
// and then both at y + h; swapping the last two would make the triangles cross. The texture's t
// runs from 1 at y to 0 at y + h.
void Strip(float x, float y, float w, float h) {
  glBegin(GL_TRIANGLE_STRIP);
  glTexCoord2f(0, 1);
  glVertex3f(x, y, 0);
  glTexCoord2f(1, 1);
  glVertex3f(x + w, y, 0);
  glTexCoord2f(0, 0);
  glVertex3f(x, y + h, 0);
  glTexCoord2f(1, 0);
  glVertex3f(x + w, y + h, 0);
  glEnd();
}

// Queued by RenderStateStartup and run later by the renderer, so the game state is looked up again
// when the callback runs. The ortho push and pop have to stay paired around the drawing.
void RenderStartupCB(void*) {
  GL_PushOrtho();
  if (GameState::pGS) GameState::pGS->Render();
  GL_PopOrtho();
}

// Shared by the strap and the Nunchuk warning, with the ROZida object as user data. It paints back
// to front: the black bars, the white page, then the blended picture, so the order of the Strip
// calls matters.
void RenderStrapWarningCB(void* user) {
  ROZida* game = static_cast<ROZida*>(user);
  GL_PushOrtho();
  // The 4:3 page is white; on a wide screen it stands between black bars.
  const float x = SCGetAspectRatio() == SC_ASPECT_RATIO_16x9 ? 0.5f * (ORTHO_W - ORTHO_SD_W) : 0.0f;
  glDisable(GL_TEXTURE_2D);
  if (x > 0.0f) {
    glColor4f(0, 0, 0, 1);
    Strip(0, 0, ORTHO_W, ORTHO_H);
  }
  // Replaces the black left by the bars; the colour stays set for the picture drawn further down.
  glColor4f(1, 1, 1, 1);
  Strip(x, 0, ORTHO_SD_W, ORTHO_SD_H);
  // Toggle 1 shows slot 0 and toggle 0 shows slot 1. The Nunchuk warning fills slot 0 alone, so it
  // has to keep the toggle at 1.
  StreamDataEntry* picture = game->mPictureToggle ? game->mapWarning[0] : game->mapWarning[1];
  if (picture) {  // a warning without its picture keeps the white page
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, picture->Name());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, 0);
    Strip(x, 0, ORTHO_SD_W, ORTHO_SD_H);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
  }
  GL_PopOrtho();
}

void RenderLoadingCB(void* user) {
  ROZida* game = static_cast<ROZida*>(user);
  // The state is read when the callback runs, not when it was queued. State 5 is
  // STATE_START_MISSION; the title's own start also has a step 999, but this test does not cover
  // it, so the icon stays there.
  if (game->mState == 5 && game->mSubStep == 999) return;
  if (!Ovl()) return;
  GL_PushOrtho();
  Ovl()->RenderLoadingIcon(game->mClock);
  GL_PopOrtho();
}

// The type of the title's or the credits' world record.
const char* WorldType(bool credits) { return credits ? "creditsscreenworld" : "titlescreenworld"; }

}  // namespace

// ---- Shared helpers -----------------------------------------------------------

void ROZida::StrapPictures(u8 language, u32* a, u32* b) {
  switch (language) {
    case SC_LANG_SPANISH: *a = 0x2ED6F9F8, *b = 0x7D4CA27C; break;
    case SC_LANG_FRENCH: *a = 0x6C60D5AE, *b = 0x45A8615C; break;
    case SC_LANG_GERMAN: *a = 0xAE965F9F, *b = 0x875EEB6D; break;
    case SC_LANG_ITALIAN: *a = 0xA86D227A, *b = 0xFBF779FE; break;
    case SC_LANG_DUTCH: *a = 0xDC3F2D75, *b = 0xCD42470C; break;
    default: *a = 0x097C289E, *b = 0x30F1145B; break;
  }
}

// The first hash goes into the overlay's top slot and the second into its bottom slot, as
// UpdateStateBootLogos passes them on.
void ROZida::BootLogos(int wide, u32* a, u32* b) {
  if (wide)
    *a = 0x177024CB, *b = 0x5C8CF997;
  else
    *a = 0xB587FF57, *b = 0xDE32B38A;
}

// The update methods here call this before anything else, ahead of their early returns, so that a
// switch left by the state before does not linger. The title-end states get it through
// internalUpdateTitleEnd.
void ROZida::FrontEndSwitches(int check, int homeMenu) {
  if (check >= 0) mControllerCheck = check;
  HBMmgr::SetHomeMenuEnable(homeMenu);
}

// The world is looked up again on each call, so the answer changes as soon as mCreditsMode or
// mTitleWorld does. The states that load, start and run the title rely on both staying as they are
// in between. The index is checked against mNumTitleWorlds, and callers must handle null.
const TitleScreenWorldDesc* ROZida::TitleWorld() const {
  if (mCreditsMode) {
    void* found = nullptr;
    if (DescMgr::FindAllByType((int)Keystone::Crc32("creditsscreenworld"), &found, 1) < 1) return nullptr;
    return static_cast<const TitleScreenWorldDesc*>(found);
  }
  if (mTitleWorld < 0 || mTitleWorld >= mNumTitleWorlds) return nullptr;
  return mapTitleWorlds[mTitleWorld];
}

// A requested mission that some world holds wins outright. Otherwise the first world flagged for a
// new game is taken, and a matching alternate start overrides it: with the flag on world 2 and the
// alternate's mission on world 5, the result is 5; if no world has the alternate's mission, it
// stays 2. With no match at all mSelectedWorld keeps its value, which is 0 after a title end.
void ROZida::SelectNewGameWorld() {
  auto byMission = [this](u32 mission) {
    for (int i = 0; i < mNumWorlds; i++)
      if (mapWorlds[i] && mapWorlds[i]->mission == mission) return i;
    return -1;
  };
  int chosen = mRequestedMission ? byMission(mRequestedMission) : -1;
  if (chosen < 0) {
    for (int i = 0; i < mNumWorlds && chosen < 0; i++)
      if (mapWorlds[i] && mapWorlds[i]->isNewGameStartWorld) chosen = i;
    if (mAlternateStart) {
      int alternate = byMission(mAlternateStart);
      if (alternate >= 0) chosen = alternate;
      // Cleared even when no world matched, so an alternate start is used for one new game at
      // most. It is not touched when the requested mission decided the world.
      mAlternateStart = 0;
    }
  }
  if (chosen >= 0) mSelectedWorld = chosen;
}

// ---- Warnings -----------------------------------------------------------------

bool ROZida::HostCreateStrapPictures() {
  u32 a, b;
  const u8 language = SCGetLanguage();
  StrapPictures(language, &a, &b);
  mapWarning[0] = TexRomStr::Create(a, 0, 0);
  mapWarning[1] = TexRomStr::Create(b, 0, 0);
  if (mapWarning[0] && mapWarning[1]) return true;
  ReleaseTitleTextures();  // both or neither
  u32 englishA, englishB;
  StrapPictures(SC_LANG_ENGLISH, &englishA, &englishB);
  // Equal hashes mean the pair that just failed was the English one, so a second attempt could not
  // bring anything new and the warning goes on without pictures.
  if (a != englishA) {
    mapWarning[0] = TexRomStr::Create(englishA, 0, 0);
    mapWarning[1] = TexRomStr::Create(englishB, 0, 0);
    if (mapWarning[0] && mapWarning[1]) {
      OSReport(
          "ROZida: Error, no strap-warning pictures 0x%08X/0x%08X for console language %d; the English ones "
          "are shown\n",
          a, b, (int)language);
      return true;
    }
    ReleaseTitleTextures();
  }
  OSReport("ROZida: Error, no strap-warning pictures 0x%08X/0x%08X; the warning is skipped\n", englishA, englishB);
  return false;
}

// Steps 0 to 2 open the texture stream and wait for the pictures, 3 to 5 show them between two
// fades, and 6 waits for the static data queued meanwhile before handing over to state 36.
void ROZida::UpdateStateStrapWarning(float dt) {
  FrontEndSwitches(0, 0);
  switch (mSubStep) {
    case 0:
      StreamMgr::AddStreamFile(3, TEXTURE_STREAM, 200);
      mSubStep++;
      break;
    case 1: {
      if (Ovl()) Ovl()->mbElementsVisible = 0;
      mWarningTime = 0;
      mPictureToggle = 1;
      mWarningWithoutPictures = 0;
      // Pictures that are already there are used as they are, without waiting for the streams. The
      // resets above run again on each frame spent waiting in this step, which does no harm as
      // they store constants.
      if (mapWarning[0]) {
        mSubStep++;
        break;
      }
      if (!StreamReady()) break;
      mWarningWithoutPictures = !HostCreateStrapPictures();
      mSubStep++;
      break;
    }
    case 2:
      // Missing pictures do not hold the warning up, but the status script is waited for in either
      // case.
      if ((mWarningWithoutPictures || (Settled(mapWarning[0]) && Settled(mapWarning[1]))) && mStatusScriptLoaded) {
        Fade(1.0f, -2.0f);
        mSubStep++;
      }
      break;
    case 3:
      if (FadeAmount() == 0.0f) {
        mStateTimer = 0;
        // Queued once the fade has cleared, so that the loading goes on while the warning is being
        // read. Step 6 is where the flow waits for it to finish.
        for (u32 i = 0; i < 2; i++)
          DB_HostQFixedFile(GAME_STATIC_FILES[i].group, GAME_STATIC_FILES[i].name, "the static group", nullptr, nullptr);
        LoadStaticData();
        mSubStep++;
      }
      break;
    case 4: {
      mStateTimer += dt;
      bool fadeOut = false;
      // Counts the warning in spells of 5 seconds. The toggle starts at 1, so slot 0 shows first;
      // at 5, 10 and 15 seconds it flips to slot 1, slot 0 and slot 1, and at 20 seconds the
      // fade-out starts instead of another flip.
      if (mStateTimer >= 5.0f) {
        mWarningTime += 5.0f;
        if (mWarningTime >= 20.0f) {
          fadeOut = true;
        } else {
          mStateTimer = 0;
          mPictureToggle ^= 1;
        }
      } else if (mStateTimer > 1.0f && (Pressed() & ~kStrapSkipIgnored)) {
        // mStateTimer restarts with each picture, so a press during the first second of a picture
        // is ignored, not just one during the first second of the warning.
        fadeOut = true;
      }
      if (mWarningWithoutPictures) fadeOut = true;
      if (fadeOut) {
        Fade(0.0f, 2.0f);
        mSubStep++;
      }
      break;
    }
    case 5:
      if (FadeAmount() == 1.0f) {
        if (Ovl()) Ovl()->SetFadeAmount(0, 0, 0, 0);
        if (Ovl()) Ovl()->mbElementsVisible = 1;
        ReleaseTitleTextures();
        HBMmgr::SetHomeMenuReady(1, (int)kBanIconTexture);
        mSubStep++;
      }
      break;
    case 6:
      // The descriptors are fixed up after the database and the streams have settled, since the
      // data queued in step 3 has to be in first. Later states find their worlds through DescMgr.
      if (DatabaseIdle() && StreamReady()) {
        if (Sound()) Sound()->Init();
        LoadReverseCrc32Headers();
        DescMgr::Fixup();
        DescMgr::Dump();
        SwitchState(36, 0);
      }
      break;
  }
}

// Follows the strap warning's pattern with a single picture and a single spell: it ends after 5
// seconds, or on a press once 1 second has passed. Only HOME is ignored here, so C and Z, which
// the strap warning ignores, do end this one.
void ROZida::UpdateStateNunchukWarning(float dt) {
  FrontEndSwitches(0, 0);
  switch (mSubStep) {
    case 0:
      mStateTimer = 0;
      mWarningTime = 0;
      mPictureToggle = 1;
      mWarningWithoutPictures = 0;
      if (mapWarning[0]) {
        mSubStep++;
      } else if (StreamReady()) {
        mapWarning[0] = TexRomStr::Create(kNunchukPicture, 0, 0);
        // Host: a disc without the picture shows the text alone.
        if (!mapWarning[0]) {
          OSReport("ROZida: Error, no Nunchuk-warning picture 0x%08X; the warning is shown without it\n",
                   kNunchukPicture);
          mWarningWithoutPictures = 1;
        }
        mSubStep++;
      }
      break;
    case 1:
      if (mWarningWithoutPictures || Settled(mapWarning[0])) {
        Fade(1.0f, -2.0f);
        mSubStep++;
      }
      break;
    case 2:
      if (FadeAmount() == 0.0f) {
        mStateTimer = 0;
        mSubStep++;
      }
      break;
    case 3:
      mStateTimer += dt;
      if (mStateTimer >= 5.0f || (mStateTimer > 1.0f && (Pressed() & ~INPUT_BUTTON_HOME))) {
        Fade(0.0f, 2.0f);
        mSubStep++;
      }
      break;
    case 4:
      if (FadeAmount() == 1.0f) {
        if (Ovl()) Ovl()->mbElementsVisible = 1;
        // Takes the cover away and sets the rate to 0 as well, so the fade-out's rate of 2 does
        // not start covering the screen again in the next state.
        Fade(0.0f, 0.0f);
        ReleaseTitleTextures();
        SwitchState(0, 0);
      }
      break;
  }
}

// ---- Start-up, boot check, logos and movies -------------------------------------

void ROZida::UpdateStateStartup(float) {
  FrontEndSwitches(-1, 0);
  switch (mSubStep) {
    case 0:
      if (mStatusScriptLoaded) mSubStep++;
      break;
    case 1:
      LoadGlobalStreamData();
      mSubStep = 3;
      break;
    case 3:
      if (DatabaseIdle() && StreamReady()) {
        if (Sound()) Sound()->Init();
        SwitchState(1, 0);
      }
      break;
  }
}

// Chooses no language: once the overlay is not paused, it has the game state run its save-data
// boot check and goes on to state 19 when that is finished. Without a game state the check is
// skipped and step 3 passes at once.
void ROZida::UpdateStateLanguage(float) {
  FrontEndSwitches(1, 0);
  switch (mSubStep) {
    case 0:
      if (!Ovl() || !Ovl()->IsPaused()) mSubStep = 2;
      break;
    case 2:
      // The boot check waits until the game state can take it.
      if (DatabaseIdle() && (!GameState::pGS || GameState::pGS->CanRequest())) {
        if (GameState::pGS) GameState::pGS->McBootCheck();
        mSubStep++;
      }
      break;
    case 3:
      if (GameIdle()) SwitchState(19, 0);
      break;
  }
}

void ROZida::UpdateStateBootLogos(float dt) {
  FrontEndSwitches(-1, 0);
  Overlay* o = Ovl();
  switch (mSubStep) {
    case 0: mSubStep++; break;
    case 1: {
      if (!DatabaseIdle() || !StreamReady()) break;
      u32 a, b;
      BootLogos(SCGetAspectRatio() == SC_ASPECT_RATIO_16x9, &a, &b);
      // The chain stops at the first failure, so the bottom logo is not tried without an overlay
      // or a top logo. Step 2 is entered only with both textures made, which is why it uses the
      // overlay without a null check.
      bool both = o && TitleTexture(&o->mpTexTop, a) && TitleTexture(&o->mpTexBottom, b);
      // Without both logos the timer is not reset in step 2. It then still holds its initial 10 or
      // the end value of an earlier run, both above 5, so step 4 passes on its first frame instead
      // of holding a screen without logos for 5 seconds.
      mSubStep = both ? 2 : 3;
      break;
    }
    case 2:
      if (Settled(o->mpTexTop) && Settled(o->mpTexBottom)) {
        // The 5 seconds count from the moment both logos are settled and include the wait in step
        // 3, so a slow load there does not lengthen the display by its full time.
        mBootLogoTimer = 0;
        mSubStep++;
      }
      break;
    case 3:
      mBootLogoTimer += dt;
      if (DatabaseIdle() && StreamReady()) mSubStep++;
      break;
    case 4:
      mBootLogoTimer += dt;
      if (mBootLogoTimer > 5.0f) {
        ReleaseTitleTextures();
        // The flush follows the release of the logos, and step 5 waits for the database and the
        // streams to come to rest before the movies start reading.
        DB_Flush(999);
        mSubStep++;
      }
      break;
    case 5:
      if (DatabaseIdle() && StreamReady()) SwitchState(2, 0);
      break;
  }
}

// Step 1 opens a movie and step 2 plays it, and the two repeat until the list is through. The
// subtitle manager is created once before the first movie and destroyed after the last.
void ROZida::UpdateStateMovies(float dt) {
  FrontEndSwitches(1, 1);
  switch (mSubStep) {
    case 0:
      SubtitleMgr::Create();
      mBootMovieIndex = 0;
      mMovieFailures = 0;
      mSubStep++;
      break;
    case 1: {
      const BootMovie& m = aMovies[mBootMovieIndex];
      {
        // The inner block ends the heap scope right after the movie is created, so the allocations
        // that follow are not made under it.
        HeapScope scope(BlockHeap::GetHeapPointer());
        mpMovie = static_cast<MovieWII*>(Movie_New(m.file, m.width, m.height, 0.0f, 0.0f, 0, 0));
      }
      // Overrides, for the rest of this frame, the 1 set by FrontEndSwitches above; the next
      // update sets it back to 1.
      mControllerCheck = 0;
      if (mpMovie && mpMovie->mOpenFailed) {
        delete mpMovie;
        mpMovie = nullptr;
        // A file that cannot be opened is tried a few times, then left out.
        if (++mMovieFailures < kMovieAttempts) break;
        OSReport("ROZida: Error, boot movie \"%s\" cannot be played; skipped\n", m.file);
      }
      // A movie given up on takes the same path as a good one: step 2 finds mpMovie null and moves
      // to the next index. The failure count starts afresh so that the next movie gets its full
      // number of attempts.
      mMovieFailures = 0;
      mSubStep++;
      break;
    }
    case 2:
      if (mpMovie) {
        mpMovie->Update(nullptr, dt, aMovies[mBootMovieIndex].skippable);
        // A finished movie is kept until the streams are idle too, and only then deleted.
        if (mpMovie->isDone() && StreamMgr::isIdle()) {
          if (Sound()) Sound()->ResumeGroup(1);
          delete mpMovie;
          mpMovie = nullptr;
        }
      }
      // Also true in the frame that deleted the movie above, so no frame is lost in between. With
      // 4 movies, index 2 becomes 3 and returns to step 1, while index 3 becomes 4 and leads to
      // step 3.
      if (!mpMovie) {
        mBootMovieIndex++;
        mSubStep = mBootMovieIndex < NUM_BOOT_MOVIES ? 1 : 3;
      }
      break;
    case 3:
      SubtitleMgr::Destroy();
      SwitchState(21, 0);
      break;
  }
}

// ---- States no transition enters --------------------------------------------------

void ROZida::UpdateStateWorldSelect(float) {
  FrontEndSwitches(1, 1);
  switch (mSubStep) {
    case 0:
      if (StreamReady()) mSubStep++;
      break;
    case 1: {
      Input* in = ControllerMgr::GetPrimaryInput();
      if (!in) break;
      in->flags |= INPUT_FLAG_STICK_X_DPAD | INPUT_FLAG_STICK_Y_DPAD;
      // The selection stops at both ends instead of wrapping. From -1, its initial value, Up does
      // nothing and Down goes to 0, provided there is a world.
      if ((in->pressed & INPUT_BUTTON_UP) && mSelectedWorld > 0) mSelectedWorld--;
      if ((in->pressed & INPUT_BUTTON_DOWN) && mSelectedWorld < mNumWorlds - 1) mSelectedWorld++;
      if (in->pressed & INPUT_BUTTON_A) StartNewGame();
      break;
    }
  }
}

// Goes back to the state before this one at its sub-step 0, so that state begins again rather than
// resuming where it was.
void ROZida::UpdateStateShowControllerMap(float) {
  FrontEndSwitches(-1, 0);
  if (mSubStep == 0 && (Pressed() & (INPUT_BUTTON_1 | INPUT_BUTTON_B | INPUT_BUTTON_A))) SwitchState(mPrevState, 0);
}

// ---- Title ----------------------------------------------------------------------

void ROZida::UpdateStateTitleLoadTitle(float) {
  FrontEndSwitches(1, 0);
  Overlay* o = Ovl();
  switch (mSubStep) {
    case 0: mSubStep++; break;
    case 1:
      if (GameState::pGS && !mCreditsMode) GameState::pGS->AudioDefaultsRestore();
      if (Ovl()) Ovl()->SetUserBits(0);  // the bits scripts set with "enableuserbit"
      if (GameState::pGS) {
        // Vibration, subtitles and autosave go back to on each time the title loads, so that
        // choices made in the last game do not carry over. Unlike the audio defaults above, this
        // happens for the credits too.
        GameState::pGS->VibrationSet(1, 0);
        GameState::pGS->DisplaySubtitlesSet(1);
        if (SaveGame* save = GameState::pGS->GetSaveGame()) save->mAutosave = 1;
      }
      mAlternateStart = 0;
      mSubStep++;
      break;
    case 2: {
      if (!StreamReady() || !o) break;
      mTitleLanguage = GameState::pGS ? GameState::pGS->Language() : TextLanguage_t{};
      const OverlayDesc* d = OvlDesc();
      if (!d) {
        // Host: the boot's descriptor file without the overlay's record: the
        // title would wait for it for good.
        ContentMgr::HostReportBadFile(kUniverseFile);
        break;
      }
      u32 lang = (u32)mTitleLanguage;
      // A language beyond the record's list falls back to entry 0: with 5 entries, language 6
      // takes the first picture rather than reading past the end.
      u32 centre = d->titleCenterTexture[lang < d->titleCenterCount ? lang : 0];
      // Host: a picture no stream file holds is left out, with its line (a
      // picture the record does not name, with this one): the title plays
      // without it.
      bool top = TitleTexture(&o->mpTexTop, d->titleTop, true);
      bool bottom = TitleTexture(&o->mpTexBottom, d->titleBottom, true);
      bool middle = TitleTexture(&o->mpTexCenter, centre, true);
      if ((!top && !d->titleTop) || (!bottom && !d->titleBottom) || (!middle && !centre))
        OSReport("ROZida: Error, no title picture%s%s%s named; the title shows without it\n",
                 top || d->titleTop ? "" : " (top)", bottom || d->titleBottom ? "" : " (bottom)",
                 middle || centre ? "" : " (centre)");
      mSubStep++;
      break;
    }
    case 3:
      // An empty slot has to count as finished here, because step 2 leaves missing pictures out
      // and Settled gives false for null; without the null tests the title would wait for a
      // picture that is not coming.
      if ((!o->mpTexTop || Settled(o->mpTexTop)) && (!o->mpTexBottom || Settled(o->mpTexBottom)) &&
          (!o->mpTexCenter || Settled(o->mpTexCenter))) {
        // Starts covering the screen here, while the end of the fade is awaited in the last step
        // of state 22. The title's world loads during the fade, and the flow moves on when both
        // are done.
        Fade(0.0f, 0.5f);
        SwitchState(22, 0);
      }
      break;
  }
}

void ROZida::UpdateStateTitleLoadMission(float dt) {
  FrontEndSwitches(1, 0);
  switch (mSubStep) {
    case 0:
      mTitleLoadWait = 0;
      mTitleLoadWaitReported = 0;
      mSubStep++;
      break;
    case 1:
      if (StreamMgr::GetNumEntries(-1) <= 3) {
        mSubStep++;
        break;
      }
      // The wait has no end of its own: units something still holds after
      // a while are named once, so that a hang says what it waits for.
      mTitleLoadWait += dt;
      if (mTitleLoadWait >= kTitleLoadWaitReport && !mTitleLoadWaitReported) {
        mTitleLoadWaitReported = 1;
        StreamMgr::HostReportUnits("ROZida: the title's load waits");
      }
      break;
    case 2: {
      // No title world: reported once, and the title waits without a city.
      // No title (or credits) world, or one that names no city: the boot's
      // descriptor file lacks the record the title needs, a damaged disc.
      if (!mCreditsMode && mNumTitleWorlds <= 0) {
        if (!mNoTitleWorldReported) OSReport("ROZida: Error, no \"titlescreenworld\"; the title has no world\n");
        mNoTitleWorldReported = 1;
        ContentMgr::HostReportBadFile(kUniverseFile);
        break;
      }
      // The pick has to come before TitleWorld, which reads it, and it then holds for the states
      // that follow. The check above guarantees a count above 0, so the remainder is defined; with
      // 3 worlds it gives 0, 1 or 2.
      if (!mCreditsMode) mTitleWorld = rand() % mNumTitleWorlds;
      const TitleScreenWorldDesc* w = TitleWorld();
      if (w && (!w->path[0] || !w->file[0])) {  // its record names no city: damaged
        const bool folder = !w->path[0];
        HostFields_DamageLeftOut(mCreditsMode ? (folder ? HostNeeded::CREDITS_PATH : HostNeeded::CREDITS_FILE)
                                              : (folder ? HostNeeded::TITLE_PATH : HostNeeded::TITLE_FILE),
                                 kUniverseFile, DescMgr::HostNameOf(w));
        break;
      }
      if (!w) {
        if (!mNoTitleWorldReported)
          OSReport("ROZida: Error, no \"%s\"; the title has no world\n",
                   mCreditsMode ? "creditsscreenworld" : "titlescreenworld");
        mNoTitleWorldReported = 1;
        ContentMgr::HostReportBadFile(kUniverseFile);
        break;
      }
      CreateGameManagers(0);
      // The precision stops the read after WORLD_TEXT_SIZE characters, so a text without a
      // terminating zero is read no further. The copies are kept in the object, and SetCityData
      // gets those instead of the record's fields.
      snprintf(mCityPath, sizeof mCityPath, "%.*s", WORLD_TEXT_SIZE, w->path);
      snprintf(mCityFile, sizeof mCityFile, "%.*s", WORLD_TEXT_SIZE, w->file);
      LightMgr::SetAmbientColor(&w->r);
      SetCityData(mCityPath, mCityFile);
      mSubStep++;
      break;
    }
    case 3: {
      if (!DatabaseIdle() || !StreamReady()) break;
      // The city's data set is in: the animations of its skinned objects
      // are resident there, as a mission's load takes them.
      SkelAnimCache::CollectAnim();
      // False keeps the flow in this step, so the attempt is repeated on the next frame.
      if (CreateCity()) mSubStep++;
      break;
    }
    case 4:
      PersonSimMgr::Update(dt);
      mSubStep++;
      break;
    case 5:
      if (FadeAmount() == 1.0f) SwitchState(23, 0);
      break;
  }
}

// Runs while the screen is covered: marker, start position, then sky dome and player, then a
// settling time, and last the camera's start message and the fade-in. Without a world it returns
// before any step, so the state stays where it is.
void ROZida::UpdateStateTitleStartMission(float dt) {
  FrontEndSwitches(1, 0);
  const TitleScreenWorldDesc* w = TitleWorld();
  if (!w) return;
  switch (mSubStep) {
    case 0:
      mMissionChosen = 0;
      mSubStep++;
      break;
    case 1:
      mSkyDomeName = w->skydome;
      // A marker left from before is reused when it is the one this world names, and destroyed
      // when it is another.
      if (mpStartMarker && mpStartMarker->id != w->startMarker) DestroyStartMarker();
      if (!mpStartMarker && w->startMarker) {
        HostNamesGiver given(WorldType(mCreditsMode), DescMgr::HostNameOf(w));
        mpStartMarker = RomInstanceStr::Create(w->startMarker, 0, 0);
      }
      if (!mpStartMarker) {
        // Host: a marker the world does not name, or that no stream file
        // holds (named as it is looked up): the title runs on without a
        // player.
        if (!w->startMarker) OSReport("ROZida: Error, the title's world names no start marker; no player\n");
        mSubStep++;
        break;
      }
      if (mpStartMarker->isReady()) mSubStep++;
      break;
    case 2:
      FindStartPos();
      mSubStep++;
      break;
    case 3:
      if (mpCity && !mpCity->isIdle()) break;
      if (mSkyDomeName && !mpSkyDome) {
        HostNamesGiver given(WorldType(mCreditsMode), DescMgr::HostNameOf(w));  // a mesh not there is named
        // The world's own field names it (a script may hand the same name).
        HostNamesKept kept;
        if (gHostNamesRecording && mSkyDomeName == w->skydome)
          kept.Keep(mSkyDomeName, HostNames_PlaceAt(HOSTNAMES_FIELD, WorldType(mCreditsMode), "settings.skydome", 0, 0),
                    "mesh");
        HostNamesHandAgain again(kept);
        if (!(mpSkyDome = new (std::nothrow) Skydome(mSkyDomeName)))
          OSReport("ROZida::UpdateStateTitleStartMission - Error, no memory for the sky dome: the world has none\n");
      }
      // Host: a title world whose hero is not there: the boot file names
      // what is not there, a damaged disc.
      if (!w->playerDesc) {
        HostFields_DamageLeftOut(mCreditsMode ? HostNeeded::CREDITS_PLAYERDESC : HostNeeded::TITLE_PLAYERDESC,
                                 kUniverseFile, DescMgr::HostNameOf(w));
      } else if (!DescMgr::HostHolds((int)w->playerDesc, (int)PLAYER_DESC_TYPE)) {
        char record[96];
        HostNames_DamageLack("player descriptor", w->playerDesc, kUniverseFile,
                             HostNames_Record(mCreditsMode ? "creditsscreenworld" : "titlescreenworld",
                                              DescMgr::HostNameOf(w), record, sizeof record));
      } else {
        PlayerMgr::CreatePlayer(
            mpStartMarker ? const_cast<RomInstance*>(mpStartMarker->RomInstance()) : nullptr,
            mpCheckpointMarker ? const_cast<RomInstance*>(mpCheckpointMarker->RomInstance()) : nullptr, nullptr,
            (int)w->playerDesc, 1, 0);
      }
      // A fixed small time, whatever the frame's dt, so a long loading frame does not reach these
      // managers. The factory runs before the containers, right after the player was asked for.
      ComponentFactoryMgr::Update(0.01f);
      ComponentContainerMgr::Update(0.01f);
      mSubStep++;
      break;
    case 4:
      if (mpCity && !mpCity->isIdle()) break;
      AiSpatialMgr::InitCamera();
      RainMgr::Init();
      mStateTimer = 0;
      mSubStep++;
      break;
    case 5:
      // Asks for more than half a second of unbroken idleness: a busy frame after 0.4 seconds sets
      // the timer back to 0 and the count starts over.
      if (mpCity && !mpCity->isIdle()) {
        mStateTimer = 0;
        break;
      }
      mStateTimer += dt;
      if (mStateTimer > 0.5f) mSubStep++;
      break;
    case 6:
      AiManager::Update(dt);
      mSubStep = 999;
      break;
    case 999: {
      // A world without a camera names no container (0 would find the first
      // unnamed one, a person's body among them).
      ComponentContainer* camera = w->camera ? ComponentContainerMgr::FindContainer((int)w->camera) : nullptr;
      // The scroller made here is destroyed by UpdateStateCreditsRunMission when the credits are
      // left.
      if (mCreditsMode) ScrollCredits::Create();
      if (camera) camera->SendMsg((int)kMsgStart, 0);
      Fade(1.0f, -0.5f);
      SwitchState(24, 0);
      break;
    }
  }
}

void ROZida::UpdateStateTitlePreRunMission(float dt) {
  FrontEndSwitches(0, 0);
  switch (mSubStep) {
    case 0: {
      if (Sound()) Sound()->SetGlobalVolumeFactor(1.0f);
      if (Ovl() && Ovl()->IsPaused()) Ovl()->ExitRunUser(nullptr);
      const TitleScreenWorldDesc* w = TitleWorld();
      // The event is kept in mpTitleMusic so that internalUpdateTitleEnd can stop it; a world that
      // names no music leaves the pointer alone.
      if (w && w->music) Keystone::Sound::SoundEmitter::Start((int)w->music, nullptr, nullptr, &mpTitleMusic);
      mSubStep++;
      break;
    }
    case 1:
      // The world already runs while the fade clears, so it is in motion when it becomes visible.
      // Control passes on when the fade reaches 0.
      UpdateWorld(dt);
      if (FadeAmount() == 0.0f) SwitchState(mCreditsMode ? 33 : 25, 0);
      break;
  }
}

void ROZida::UpdateStateTitleRunMission(float dt) {
  FrontEndSwitches(1, 1);
  if (!GameIdle()) return;
  // Host: A and + open the menu as 1 does (Space and Return on a keyboard).
  const bool menuUp = Ovl() && Ovl()->IsPaused();
  const bool opens = Ovl() && !menuUp && (Pressed() & (INPUT_BUTTON_1 | INPUT_BUTTON_A | INPUT_BUTTON_PLUS));
  // The world runs on behind the title's menus, but a press the menu takes
  // (the one that opens it, and each while it is up: a row's pick among
  // them) is the menu's: the menu player's records of this frame lose it
  // before the title world's hero reads them.
  if (menuUp || opens) {
    if (PlayerInput* pi = PlayerInputMgr::GetPlayerInput(ControllerMgr::GetPlayerInput(1))) pi->HostClearPresses();
  }
  UpdateWorld(dt);
  Overlay* o = Ovl();
  if (!o) return;
  if (opens) {
    OSReport("ROZida: the title menu (0x%08X) for player 1\n", FN_TITLE_MENU);
    o->RunUser((int)FN_TITLE_MENU, 1, 1, 1, 0);
  }
  // Script requests are acted on only while the overlay is paused, that is, with a menu up.
  if (!o->IsPaused()) return;
  if (MissionMgr::mpMgr) MissionMgr::mpMgr->Update(dt);
  // SetRequest stores a single bit and replaces the one before, so at most one branch matches:
  // REQ_CREDITS is 3, the word is 8, and the flow goes to state 31. Quit, abandon and transition
  // requests are not looked at here.
  if (mRequests & (1u << REQ_START_WORLD))
    SwitchState(27, 0);
  else if (mRequests & (1u << REQ_RESUME_GAME))
    SwitchState(28, 0);
  else if (mRequests & (1u << REQ_CREDITS))
    SwitchState(31, 0);
}

void ROZida::UpdateStateCreditsRunMission(float dt) {
  FrontEndSwitches(1, 1);
  if (!GameIdle()) return;
  switch (mSubStep) {
    case 0: {
      ScrollCredits::Update(ControllerMgr::GetPrimaryInput(), dt);
      // The press that ends the credits is theirs, as a menu's is: the
      // world's hero does not read it from this frame's records.
      const bool skipped = Pressed() & (INPUT_BUTTON_B | INPUT_BUTTON_1);
      if (skipped) {
        if (PlayerInput* pi = PlayerInputMgr::GetPlayerInput(ControllerMgr::GetPlayerInput(1))) pi->HostClearPresses();
      }
      UpdateWorld(dt);
      if (!ScrollCredits::IsDone() && !skipped) break;
      // Cleared before the state is left, so that TitleWorld gives a title world again from here
      // on. The choice between the two exits rests on mCreditsAfterEnding instead.
      mCreditsMode = 0;
      // After a finished game the script has the last word: its function is called delayed, and
      // step 1 keeps the world running until the script moves the flow on. The scroller therefore
      // stays alive until step 2.
      if (mGameFinished) {
        mGameFinished = 0;
        HostScriptCall().Delayed(FN_POST_CREDITS);
        mSubStep++;
        break;
      }
      ScrollCredits::Destroy();
      SwitchState(mCreditsAfterEnding ? 28 : 30, 0);
      break;
    }
    case 1:
      UpdateWorld(dt);  // until the script's "endcredits"
      break;
    case 2:
      ScrollCredits::Destroy();
      SwitchState(mCreditsAfterEnding ? 28 : 30, 0);
      break;
  }
}

// ---- Title end ---------------------------------------------------------------------

bool ROZida::internalUpdateTitleEnd(float) {
  FrontEndSwitches(0, 0);
  switch (mSubStep) {
    case 0:
      if (GameIdle()) mSubStep++;
      break;
    case 1:
      ObjectLockComponent_ForceUnlockAll();
      CutSceneInGameMgr::Stop(1, nullptr);
      AiManager::Flush();
      DestroyStartMarker();
      PlayerMgr::DestroyPlayer();
      delete mpSkyDome;
      mpSkyDome = nullptr;
      if (mpTitleMusic) Keystone::Sound::SoundEmitter::Stop(&mpTitleMusic, 1);
      mpTitleMusic = nullptr;
      if (Sound()) Sound()->StopAll();
      AiManager::Flush();
      ResetMapCells();
      PersonSimMgr::Restart();
      TriggerMgr::Flush();
      ComponentContainerMgr::Flush();
      if (DecalMgr::mpMgr) DecalMgr::mpMgr->Flush();
      SeekerFumeMgr::Flush();
      RainMgr::Disable();
      mSubStep++;
      break;
    case 2:
      // This begins the city's end and does not finish it: step 3 polls DeleteDeadCity until the
      // city is really gone, and the object has to stay valid until then.
      if (mpCity) mpCity->Destroy();
      mSubStep++;
      break;
    case 3:
      // The 0 matches the CreateGameManagers(0) with which the title's load made the managers.
      if (!DeleteDeadCity(0)) break;
      SubtitleMgr::Destroy();
      mSubStep++;
      break;
    case 4:
      if (ReleaseCityMemory()) mSubStep++;
      break;
    case 5:
      if (StreamMgr::isIdle() && StreamMgr::FlushDelayedDelete() == 0) mSubStep++;
      break;
    case 6:
      mMissionChosen = 0;
      // A caller that wants another world has to choose it after this method returns true, or its
      // choice is overwritten with 0.
      mSelectedWorld = 0;
      ReleaseTitleTextures();
      if (Ovl()) Ovl()->FreeContinuePrompt();
      Overlay::SetHUD(0, 0);
      if (GameState::pGS) GameState::pGS->FlushMission();
      return true;
  }
  return false;
}

void ROZida::UpdateStateTitleEndToWorldSelect(float dt) {
  if (internalUpdateTitleEnd(dt)) SwitchState(3, 0);
}

void ROZida::UpdateStateTitleEndToNewGame(float dt) {
  if (!internalUpdateTitleEnd(dt)) return;
  // Has to follow the title end, which sets mSelectedWorld to 0; that 0 remains as the choice if
  // no world matches.
  SelectNewGameWorld();
  StartNewGame();
}

void ROZida::UpdateStateTitleEndToLoadGame(float dt) {
  if (!internalUpdateTitleEnd(dt)) return;
  if (GameState::pGS) {
    GameState::pGS->CancelMission(0);
    GameState::pGS->CancelGame(0);
    GameState::pGS->CancelOptions();
  }
  // Set after the title end, which clears mMissionChosen in its last step; setting it earlier
  // would lose it.
  mMissionChosen = 1;
  mHostContinued = 1;
  SwitchState(STATE_LOAD_MISSION, 0);
}

void ROZida::UpdateStateTitleEndToMinigame(float dt) {
  if (!internalUpdateTitleEnd(dt)) return;
  const WorldDesc* minigame = mMinigameWorld >= 0 && mMinigameWorld < mNumWorlds ? mapWorlds[mMinigameWorld] : nullptr;
  if (MissionMgr::mpMgr && minigame) MissionMgr::mpMgr->NewMissionGameState(minigame->mission);
  mMinigameWorld = 0;
  const WorldDesc* selected = mSelectedWorld >= 0 && mSelectedWorld < mNumWorlds ? mapWorlds[mSelectedWorld] : nullptr;
  mMissionChosen = selected && selected->mission != 0;
  SwitchState(STATE_LOAD_MISSION, 0);
}

void ROZida::UpdateStateTitleEndToTitle(float dt) {
  if (internalUpdateTitleEnd(dt)) SwitchState(STATE_TITLE_LOAD_TITLE, 0);
}

void ROZida::UpdateStateTitleEndToCredits(float dt) {
  if (!internalUpdateTitleEnd(dt)) return;
  // Set once the old world is gone. The same title states then run again, with TitleWorld giving
  // the credits world, until state 24 branches to 33 instead of 25.
  mCreditsMode = 1;
  SwitchState(STATE_TITLE_LOAD_TITLE, 0);
}

void ROZida::UpdateStateTitleEndToBootMovies(float dt) {
  if (internalUpdateTitleEnd(dt)) SwitchState(2, 0);
}

// ---- Rendering -----------------------------------------------------------------------

void ROZida::RenderStateStartup() {
  if (mSubStep >= 2) RenderObj_AddCB(13, 0, RenderStartupCB, this, nullptr);
}

void ROZida::RenderStateMovie() {
  if (mpMovie) mpMovie->Render();
}

void ROZida::RenderStateBootLogos() {
  // Steps 3 and 4 are the ones after the logos have settled and before they are released; step 5
  // waits without drawing them.
  if (mSubStep == 3 || mSubStep == 4) Overlay::RenderTitle(0);
}

void ROZida::RenderStateStrapWarning() {
  // From step 3 on the pictures are settled or known to be missing, and the fade-in has been
  // started from a covered screen, so the page does not appear abruptly.
  if (mSubStep >= 3) RenderObj_AddCB(13, 0, RenderStrapWarningCB, this, nullptr);
}

void ROZida::RenderStateNunchukWarning() {
  const char* text = DB_GetString(kNunchukText);
  // The text is passed as an argument of "%s", so a percent sign in it is printed and not read as
  // a format. A missing string prints as empty.
  glTextMgr::printWrap(0.1f * ORTHO_W, 0.13f * ORTHO_H, 28.0f, 0.8f * ORTHO_W, 0, 0, 0, 1, (glTextBase::AlignFlags_t)1,
                       Keystone::Crc32("normal"), "%s", text ? text : "");
  if (mSubStep >= 3) RenderObj_AddCB(13, 0, RenderStrapWarningCB, this, nullptr);
}

void ROZida::RenderStateMovieOrLoading() {
  // A movie is drawn at sub-step 4 alone; at other steps the loading icon is queued even if a
  // movie object exists.
  if (mpMovie && mSubStep == 4)
    mpMovie->Render();
  else
    RenderObj_AddCB(15, 0, RenderLoadingCB, this, nullptr);
}

void ROZida::RenderStateTitleMissionLoading() {
  if (!mCreditsMode) Overlay::RenderTitle(0);
  RenderObj_AddCB(15, 0, RenderLoadingCB, this, nullptr);
}

void ROZida::RenderStateTitleMission() {
  // While a movie plays, neither the title or credits nor the world is drawn.
  if (CMovie::sbMoviePlaying) return;
  if (mCreditsMode)
    ScrollCredits::Render();
  else
    Overlay::RenderTitle(mState == STATE_TITLE_RUN ? 1 : 0);
  RenderGameRunning();
}

void ROZida::RenderStateCredits() {
  RenderGameRunning();
  ScrollCredits::Render();
}
