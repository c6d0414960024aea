// Overlay natives of the class "overlay" that run the overlay itself: the
// game lock, menu screens and the run-user stack, fades, the iris, movies
// and the built-in pieces (see overlay.h). Every native acts on
// Overlay::mpOverlay and answers nil while there is none; natives without a
// result write nil.
//
// A time of 0 or less completes a fade or iris at once (the amount or
// progress jumps to its end and the next update finishes it), where a
// division by it would make the rate infinite or NaN.

#include <cfloat>
#include <cstdio>

#include "core/controllermgr.h"
#include "core/db.h"
#include "core/input.h"
#include "core/stream_mem_alloc.h"
#include "core/streamdataentry.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "gfx/meadow.h"
#include "gfx/underwater.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"
#include "ui/overlay.h"
#include "ui/overlaydesc.h"

namespace {

constexpr u32 kDefaultFadingTexture = 0x44BDE87A;

u32 Raw(int slot) { return VM::Slot(slot)->value; }

// A truncated number as unsigned, saturating as the console's conversion does.
u32 Unsigned(float f) {
  if (!(f > 0.0f)) return 0;
  return f >= 4294967295.0f ? 0xFFFFFFFFu : (u32)f;
}

// Keeps fn (locked) in *slot, dropping what was there.
void Hold(VM::VMObject** slot, VM::VMObject* fn) {
  if (fn) VM::LockObject(fn);
  if (*slot) VM::UnlockObject(*slot);
  *slot = fn;
}

// The rate that covers 0..1 in time seconds; for no time a rate that ends
// in the next step without an infinity (or a NaN at dt 0).
float RateFor(float time) { return time > 0.0f ? 1.0f / time : FLT_MAX; }

// The overlay, writing nil into the result first; null when there is none.
Overlay* Begin(int resultSlot) {
  VM::ReturnNil(resultSlot);
  return Overlay::mpOverlay;
}

// Delay-calls the iris function, if held, and drops it.
void FlushIrisFunction(OverlayIris& iris) {
  if (!iris.callback) return;
  HostScriptCall().Delayed(iris.callback);
  VM::UnlockObject(iris.callback);
  iris.callback = nullptr;
}

}  // namespace

// ---- Game lock and streaming -----------------------------------------------------------

void Overlay::DEnterGameLock(int, int r) {
  Overlay* o = Begin(r);
  if (!o) return;
  Hold(&o->mpLockEnter, VM::GetFunction(1));
  Hold(&o->mpLockExit, VM::GetFunction(2));
  o->mLockSize = (u32)(s32)VM::GetNumber(3);
  o->mLockFlag = (s32)Raw(4);
  o->mLockSize2 = (u32)(s32)VM::GetNumber(5);
  o->mLockStep = 0;
  o->mPendingState = STATE_GAME_LOCK;
}

void Overlay::DIsGameLock(int, int r) {
  if (Overlay* o = Begin(r)) VM::ReturnBool(r, o->IsGameLock());
}

void Overlay::DIsStreamedLoading(int, int r) {
  if (Overlay* o = Begin(r)) VM::ReturnBool(r, !o->IsPreloadFinished());
}

void Overlay::DUseExtendedMem(int, int r) {
  if (!Begin(r)) return;
  if (StreamMgrMemory* mem = StreamMgr::GetMemory()) mem->mUseExtendedMem = (s32)Raw(1);
}

// ---- Menu screens and input ------------------------------------------------------------

// (overlay, function [, pause [, sound pause [, player]]]).
void Overlay::DRunUser(int nArgs, int r) {
  Overlay* o = Begin(r);
  if (!o) return;
  if (nArgs < 2 || nArgs > 5) {
    VM::Error("Syntax Error: overlay:runuser - Wrong argument number.\n");
    return;
  }
  const int pause = nArgs >= 3 ? (int)Raw(2) : 1;
  const int soundPause = nArgs >= 4 ? (int)Raw(3) : 1;
  const int player = nArgs >= 5 ? (int)VM::GetNumber(4) : 1;
  o->mReturnState = o->mState;
  o->RunUser(VM::GetFunction(1), pause, soundPause, player, 0);
}

void Overlay::DExitRunUser(int nArgs, int r) {
  if (Overlay* o = Begin(r)) o->ExitRunUser(nArgs >= 2 ? VM::GetFunction(1) : nullptr);
}

void Overlay::DPushFunction(int, int r) {
  Overlay* o = Begin(r);
  if (!o) return;
  if (o->mnRunUser >= MAX_RUN_USER) {
    VM::Error("Syntax Error: overlay:pushfunction - the function stack holds %d already!\n", MAX_RUN_USER);
    return;
  }
  VM::VMObject* fn = VM::GetFunction(1);
  if (fn) VM::LockObject(fn);
  o->mapRunUser[o->mnRunUser++] = fn;
}

bool Overlay::PopRunUser() {
  if (mnRunUser <= 0) return false;
  VM::VMObject*& top = mapRunUser[--mnRunUser];
  if (top) VM::UnlockObject(top);
  top = nullptr;
  return true;
}

void Overlay::DPopFunction(int, int r) {
  if (Overlay* o = Begin(r)) o->PopRunUser();
}

void Overlay::DClearFunctions(int, int r) {
  if (Overlay* o = Begin(r))
    while (o->PopRunUser()) {}
}

void Overlay::DIsCurrentPlayerInput(int, int r) {
  if (Overlay* o = Begin(r)) VM::ReturnBool(r, Unsigned(VM::GetNumber(1)) == (u32)o->mPlayer);
}

void Overlay::DNumControllersConnected(int, int r) {
  if (Begin(r)) VM::ReturnNumber(r, (float)ControllerMgr::GetNumConnectedControllers());
}

void Overlay::DEnableAtd(int, int r) {
  if (!Begin(r) || !ControllerMgr::GetInstance()) return;
  for (int c = 0; c < 4; c++) {
    Input* in = ControllerMgr::GetChannelInput(c);
    if (in && in->connected) in->flags |= 0x18;
  }
}

// ---- Fades -----------------------------------------------------------------------------

// (overlay, time [, done]): always restarts, from the desc's colour (black
// without a desc).
void Overlay::DFadeIn(int nArgs, int r) {
  Overlay* o = Begin(r);
  if (!o) return;
  const float time = VM::GetNumber(1);
  o->mFadeAmount = time > 0.0f ? 1.0f : 0.0f;
  o->SetFadeColor(0, 0, 0);
  if (auto* d = static_cast<const OverlayDesc*>(SafeDesc())) o->SetFadeColor(d->fadeRed, d->fadeGreen, d->fadeBlue);
  o->mFadeRate = -RateFor(time);
  o->mbFadeArmed = 1;
  Hold(&o->mpFadeInDone, nArgs == 3 ? VM::GetFunction(2) : nullptr);
  if (nArgs > 3) VM::Error("Syntax Error: overlay:fadein - There should be 1 or 2 arguement!\n");
}

// (overlay, time [, done | hold] | [, done, hold] | [, r, g, b] | [, done, r, g, b] | [, r, g, b, hold]);
// ignored entirely while a fade is armed.
void Overlay::DFadeOut(int nArgs, int r) {
  Overlay* o = Begin(r);
  if (!o || o->mbFadeArmed) return;
  const float time = VM::GetNumber(1);
  o->mFadeRate = RateFor(time);
  if (!(time > 0.0f)) o->mFadeAmount = 1.0f;
  o->mbFadeArmed = 1;
  Hold(&o->mpFadeOutDone, nullptr);
  o->SetFadeColor(0, 0, 0);
  switch (nArgs) {
    case 2: break;
    case 3:
      if (VM::IsFunction(VM::Slot(2)))
        Hold(&o->mpFadeOutDone, VM::GetFunction(2));
      else if (VM::IsNumber(2))
        o->mFadeHold = VM::GetNumber(2);
      break;
    case 4:
      // Only a function is kept: anything else would be locked as one.
      Hold(&o->mpFadeOutDone, VM::GetFunction(2));
      o->mFadeHold = VM::GetNumber(3);
      break;
    case 5: o->SetFadeColor(VM::GetNumber(2), VM::GetNumber(3), VM::GetNumber(4)); break;
    case 6:
      if (VM::IsFunction(VM::Slot(2))) {
        Hold(&o->mpFadeOutDone, VM::GetFunction(2));
        o->SetFadeColor(VM::GetNumber(3), VM::GetNumber(4), VM::GetNumber(5));
      } else if (VM::IsNumber(2) && VM::IsNumber(5)) {
        o->SetFadeColor(VM::GetNumber(2), VM::GetNumber(3), VM::GetNumber(4));
        o->mFadeHold = VM::GetNumber(5);
      }
      break;
    default:
      if (nArgs > 6) VM::Error("Syntax Error: overlay:fadeout - There should be 1, 2, 4 or 5 arguements!\n");
      break;
  }
}

// (overlay, top, bottom): both fading textures or neither.
void Overlay::DLoadFadingTexture(int, int r) {
  Overlay* o = Begin(r);
  if (!o || o->mapFadeTex[0] || o->mapFadeTex[1]) return;
  for (int i = 0; i < 2; i++) {
    u32 id = Raw(1 + i);
    o->mapFadeTex[i] = TexRomStr::Create(id ? id : kDefaultFadingTexture, 0, 0);
  }
  if (o->mapFadeTex[0] && o->mapFadeTex[1]) return;
  for (StreamDataEntry*& u : o->mapFadeTex) {
    if (u) u->Delete(0);
    u = nullptr;
  }
  o->mFadeAmount = 0.0f;
}

void Overlay::DFreeFadingTexture(int, int r) {
  if (Overlay* o = Begin(r)) o->FreeFadingTexture();
}

// ---- Iris ------------------------------------------------------------------------------

// (overlay, time, texture [, done]): reverses from where the iris stands.
void Overlay::DIrisOpen(int nArgs, int r) {
  Overlay* o = Begin(r);
  if (!o) return;
  OverlayIris& iris = o->mIris;
  FlushIrisFunction(iris);
  const float time = VM::GetNumber(1);
  iris.progress = 1.0f - iris.progress;
  iris.rate = RateFor(time);
  iris.state = OverlayIris::OPENING;
  iris.texture = Raw(2);
  if (nArgs == 4) Hold(&iris.callback, VM::GetFunction(3));
  if (nArgs >= 5) VM::Error("Syntax Error: overlay:irisopen - There should be 2 or 3 args!\n");
}

// (overlay, time, texture [, done]): ignored while closing.
void Overlay::DIrisClose(int nArgs, int r) {
  Overlay* o = Begin(r);
  if (!o || o->mIris.state == OverlayIris::CLOSING) return;
  OverlayIris& iris = o->mIris;
  FlushIrisFunction(iris);
  iris.progress = 0.0f;
  iris.rate = RateFor(VM::GetNumber(1));
  iris.state = OverlayIris::CLOSING;
  iris.texture = Raw(2);
  if (nArgs == 4) Hold(&iris.callback, VM::GetFunction(3));
  if (nArgs >= 5) VM::Error("Syntax Error: overlay:irisclose - There should be 2 or 3 args!\n");
}

// ---- Movie and pieces ------------------------------------------------------------------

// (overlay, name, done, subtitle [, follow-up, ... [, skippable]]): sets the
// movie fields; plays with 4, 5, 11 or 12 arguments. The name is copied and
// the done function locked, since the overlay reads them again later.
void Overlay::DPlayMovie(int nArgs, int r) {
  Overlay* o = Begin(r);
  if (!o) return;
  Hold(&o->mpMovieDone, VM::GetFunction(2));
  o->mMovieSubtitle = Raw(3);
  o->mMovieSubtitleNext = VM::IsUserdata(4) ? Raw(4) : 0;
  o->mbMovieNoSkip = nArgs == 12 && Raw(11) == 0 ? 1 : 0;
  const char* name = VM::IsString(1) ? VM::GetStringText(VM::ObjectOf(VM::Slot(1))) : nullptr;
  snprintf(o->mszMovieName, sizeof o->mszMovieName, "%s", name ? name : "");
  o->mpMovieName = o->mszMovieName;
  if (nArgs == 4 || nArgs == 5 || nArgs == 11 || nArgs == 12) o->PlayMovie();
}

void Overlay::DUnderwaterEffect(int, int r) {
  Overlay* o = Begin(r);
  if (!o) return;
  if (Raw(1)) {
    o->mpUnderwater = UnderwaterEffect::Create();
  } else {
    UnderwaterEffect::Destroy();
    o->mpUnderwater = nullptr;
  }
}

void Overlay::DEnable(int, int r) {
  if (Overlay* o = Begin(r)) o->mbElementsVisible = 1;
}

void Overlay::DDisable(int, int r) {
  if (Overlay* o = Begin(r)) o->mbElementsVisible = 0;
}

void Overlay::DEnableTitleBackground(int, int r) {
  if (Overlay* o = Begin(r)) o->mbForceTitleBackground = (s32)Raw(1);
}

void Overlay::DEnableTitleCenter(int, int r) {
  if (Overlay* o = Begin(r)) o->mbForceTitleCenter = (s32)Raw(1);
}

void Overlay::DSetLoadingIconEnable(int, int r) {
  Overlay* o = Begin(r);
  if (!o) return;
  o->mbLoadingIcon = (s32)Raw(1);
  o->mClock = 0.0f;
}

void Overlay::DSetStartMissionPromptIconEnable(int, int r) {
  Overlay* o = Begin(r);
  if (!o) return;
  o->mbStartMissionPrompt = (s32)Raw(1);
  o->mClock = 0.0f;
}

void Overlay::DSetSaveState(int, int r) {
  if (Overlay* o = Begin(r)) o->mbSystemLayersShown = (u8)Raw(1);
}

void Overlay::DRequestContinue(int, int r) {
  if (Overlay* o = Begin(r)) o->mbContinueRequest = (u8)Raw(1);
}

void Overlay::DSetSystemCondition(int, int r) {
  Overlay* o = Begin(r);
  if (!o) return;
  o->mSystemRequest = 1;
  o->SetSystemCondition(Raw(1) != 0);
}

// Without the desc the placement stays as it is.
void Overlay::DResetSubtitles(int, int r) {
  Overlay* o = Begin(r);
  if (o && SafeDesc()) o->ResetSubtitlesToDesc();
}

void Overlay::DSetSubtitlePositioning(int, int r) {
  if (Overlay* o = Begin(r))
    o->SetSubtitlePositioning(VM::GetNumber(1), VM::GetNumber(2), VM::GetNumber(3), (int)Raw(4));
}

void Overlay::DSetInteractTextYOffset(int, int r) {
  if (Overlay* o = Begin(r)) o->mInteractTextYOffset = VM::GetNumber(1) * ORTHO_H;
}

void Overlay::DGetString(int, int r) {
  if (!Begin(r)) return;
  const char* text = DB_GetString(Raw(1));
  if (VM::VMObject* s = VM::NewString(text ? text : "")) VM::ReturnString(r, s);
}
