// The overlay's full-screen movies: one THP player at a time, made in the
// streaming block heap in the script-menu state and in the game lock's
// movie heap otherwise (the current heap when there is none). While it
// plays the game's sounds are paused and its subtitles run; when it reports
// done (and streaming is idle) it is deleted, the done function is called
// and the sounds resume. A movie whose start failed is made again each
// update during a system condition (a disc error). Main thread only.

#include <cstdio>
#include <utility>

#include "core/brixheap.h"
#include "core/controllermgr.h"
#include "core/movie_wii.h"
#include "core/streammgr.h"
#include "game/gamestate.h"
#include "gfx/meadow.h"
#include "gfx/rendermgr.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"
#include "sound/soundmgr.h"
#include "ui/overlay.h"
#include "ui/subtitlemgr.h"

namespace {

constexpr int kNameSize = 256;

Keystone::Sound::SoundMgr& Sound() { return Keystone::Sound::SoundMgrSingleton::Instance(); }

}  // namespace

void Overlay::DeleteMovie() {
  delete mpMovie;
  mpMovie = nullptr;
}

bool Overlay::MovieStartFailed() const {
  // Movie_New always makes the platform player.
  return mpMovie && static_cast<const MovieWII*>(mpMovie)->mOpenFailed;
}

void Overlay::PlayMovie() {
  // Each movie holds one sound pause: a movie replaced (or made again after
  // a failed start) gives its pause back first, so the single resume at
  // the end of the last one restores the sound.
  if (mpMovie) {
    DeleteMovie();
    Sound().ResumeAllSounds();
  }
  Sound().PauseAllSounds(1);
  char name[kNameSize];
  snprintf(name, sizeof name, "%s", mpMovieName ? mpMovieName : "");
  Heap* heap = mState == STATE_MENU ? BlockHeap::GetHeapPointer() : mpMovieHeap;
  {
    HeapScope in(heap);
    mpMovie = Movie_New(name, (u32)ORTHO_W, (u32)ORTHO_H, 0.0f, 0.0f, 0, 0);
  }
  if (!mpMovie) {
    Sound().ResumeAllSounds();  // no player to give the pause back later
    return;
  }
  if (GameState::pGS) mpMovie->SetVolume(GameState::pGS->VolumeVo());
  if (mMovieSubtitle) {
    SubtitleMgr::SetFullWidthAvailable(1);
    SubtitleMgr::Start((int)mMovieSubtitle);
  }
}

void Overlay::UpdateMovie(float dt) {
  if (!SubtitleMgr::CurrentText() && mMovieSubtitleNext) {
    SubtitleMgr::Start((int)mMovieSubtitleNext);
    mMovieSubtitle = mMovieSubtitleNext = 0;
  }
  Input* input = ControllerMgr::GetInstance() ? ControllerMgr::GetPlayerInput(1) : nullptr;
  mpMovie->Update(input, dt, mbMovieNoSkip ? 0 : 1);
  if (!mpMovie->isDone() || !StreamMgr::isIdle()) return;
  DeleteMovie();
  mbMovieNoSkip = 0;
  if (HostScriptFunctionRef done = std::move(mpMovieDone)) HostScriptCall().Call(done.Get());
  SubtitleMgr::Stop();
  Sound().ResumeAllSounds();
}

void Overlay::RestartFailedMovie() {
  if (!MovieStartFailed()) return;
  SubtitleMgr::Stop();
  PlayMovie();  // deletes the failed player first
}

void Overlay::RenderMovieCB(void*) {
  if (mpOverlay && mpOverlay->mpMovie) mpOverlay->mpMovie->Render();
}

void Overlay::DIsMoviePlaying(int, int resultSlot) {
  if (mpOverlay)
    VM::ReturnBool(resultSlot, mpOverlay->IsMoviePlaying());
  else
    VM::ReturnNil(resultSlot);
}
