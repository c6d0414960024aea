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
#include "script/scriptargs.h"
#include "script/scriptcall.h"
#include "ui/overlay.h"
#include "ui/overlaydesc.h"

namespace {

constexpr u32 kDefaultFadingTexture = 0x44BDE87A;

// The rate that covers 0..1 in time seconds; for no time a rate that ends
// in the next step without an infinity (or a NaN at dt 0).
float RateFor(float time) { return time > 0.0f ? 1.0f / time : FLT_MAX; }

// The overlay, writing nil into the result first; null (the call does
// nothing) when there is none.
Overlay* Begin(int resultSlot) {
  VM::ReturnNil(resultSlot);
  if (!Overlay::mpOverlay) VM::NativeDidNothing();
  return Overlay::mpOverlay;
}

// Delay-calls the iris function, if held, and drops it.
void FlushIrisFunction(OverlayIris& iris) {
  if (!iris.callback) return;
  HostScriptCall().Delayed(iris.callback.Get());
  iris.callback.Reset();
}

}  // namespace

// ---- Game lock and streaming -----------------------------------------------------------

void Overlay::DEnterGameLock(int nArgs, int r) {
  Overlay* o = Begin(r);
  if (!o) return;
  ScriptArgs a(nArgs, "Overlay::DEnterGameLock");
  a.Need(6);
  const u32 size = (u32)a.CheckInt(3), size2 = (u32)a.CheckInt(5);
  const u32 flag = a.OptWord(4, 0);
  if (!a.Ok()) return;
  o->mpLockEnter.Set(VM::GetFunction(a.Arg(1)));
  o->mpLockExit.Set(VM::GetFunction(a.Arg(2)));
  o->mLockSize = size;
  o->mLockFlag = (s32)flag;
  o->mLockSize2 = size2;
  o->mLockStep = 0;
  o->mPendingState = STATE_GAME_LOCK;
}

void Overlay::DIsGameLock(int, int r) {
  if (Overlay* o = Begin(r)) VM::ReturnBool(r, o->IsGameLock());
}

void Overlay::DIsStreamedLoading(int, int r) {
  if (Overlay* o = Begin(r)) VM::ReturnBool(r, !o->IsPreloadFinished());
}

void Overlay::DUseExtendedMem(int nArgs, int r) {
  u32 on;
  if (!Begin(r) || !ScriptArgs(nArgs, "Overlay::DUseExtendedMem").GetWord(1, &on)) return;
  if (StreamMgrMemory* mem = StreamMgr::GetMemory()) mem->mUseExtendedMem = (s32)on;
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
  ScriptArgs a(nArgs, "Overlay::DRunUser");
  const int pause = nArgs >= 3 ? (int)a.OptWord(2, 0) : 1;
  const int soundPause = nArgs >= 4 ? (int)a.OptWord(3, 0) : 1;
  const int player = nArgs >= 5 ? a.CheckInt(4) : 1;
  if (!a.Ok()) return;
  o->mReturnState = o->mState;
  o->RunUser(VM::GetFunction(a.Arg(1)), pause, soundPause, player, 0);
}

void Overlay::DExitRunUser(int nArgs, int r) {
  if (Overlay* o = Begin(r)) o->ExitRunUser(VM::GetFunction(ScriptArgs(nArgs, "Overlay::DExitRunUser").Arg(1)));
}

void Overlay::DPushFunction(int nArgs, int r) {
  Overlay* o = Begin(r);
  ScriptArgs a(nArgs, "Overlay::DPushFunction");
  if (!o || !a.Need(2)) return;
  if (o->mnRunUser >= MAX_RUN_USER) {
    VM::Error("Syntax Error: overlay:pushfunction - the function stack holds %d already!\n", MAX_RUN_USER);
    return;
  }
  o->mapRunUser[o->mnRunUser++].Set(VM::GetFunction(a.Arg(1)));
}

bool Overlay::PopRunUser() {
  if (mnRunUser <= 0) return false;
  mapRunUser[--mnRunUser].Reset();
  return true;
}

void Overlay::DPopFunction(int, int r) {
  Overlay* o = Begin(r);
  if (o && !o->PopRunUser()) VM::NativeDidNothing();  // no function held: nothing popped
}

void Overlay::DClearFunctions(int, int r) {
  Overlay* o = Begin(r);
  if (!o || !o->PopRunUser()) {
    VM::NativeDidNothing();  // no function held: nothing cleared
    return;
  }
  while (o->PopRunUser()) {}
}

void Overlay::DIsCurrentPlayerInput(int nArgs, int r) {
  ScriptArgs a(nArgs, "Overlay::DIsCurrentPlayerInput");
  const u32 player = a.CheckUnsigned(1);
  if (Overlay* o = Begin(r); o && a.Ok()) VM::ReturnBool(r, player == (u32)o->mPlayer);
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
  ScriptArgs a(nArgs, "Overlay::DFadeIn");
  const float time = a.CheckNumber(1);
  if (!a.Ok()) return;
  o->mFadeAmount = time > 0.0f ? 1.0f : 0.0f;
  o->SetFadeColor(0, 0, 0);
  if (auto* d = static_cast<const OverlayDesc*>(SafeDesc())) o->SetFadeColor(d->fadeRed, d->fadeGreen, d->fadeBlue);
  o->mFadeRate = -RateFor(time);
  o->mbFadeArmed = 1;
  o->mpFadeInDone.Set(nArgs == 3 ? VM::GetFunction(a.Arg(2)) : nullptr);
  VM::NativeDidWork();  // the fade runs, whatever the report below says
  if (nArgs > 3) VM::Error("Syntax Error: overlay:fadein - There should be 1 or 2 arguement!\n");
}

// (overlay, time [, done | hold] | [, done, hold] | [, r, g, b] | [, done, r, g, b] | [, r, g, b, hold]);
// ignored entirely while a fade is armed.
void Overlay::DFadeOut(int nArgs, int r) {
  Overlay* o = Begin(r);
  if (!o || o->mbFadeArmed) return;
  ScriptArgs a(nArgs, "Overlay::DFadeOut");
  const float time = a.CheckNumber(1);
  // The optional arguments by count, all read before anything changes.
  VM::VMObject* done = nullptr;
  bool hasHold = false, hasColor = false;
  float hold = 0.0f, rgb[3] = {0.0f, 0.0f, 0.0f};
  auto colorFrom = [&](int first) {
    for (int i = 0; i < 3; i++) rgb[i] = a.CheckNumber(first + i);
    hasColor = true;
  };
  switch (nArgs) {
    case 3:
      // A string (or anything but a function or a number) only starts a black fade.
      if (VM::IsFunction(a.Arg(2))) {
        done = a.CheckFunction(2);
      } else if (VM::IsNumber(a.Arg(2))) {
        hold = a.CheckNumber(2);
        hasHold = true;
      }
      break;
    case 4:
      // Only a function is kept: anything else would be locked as one.
      done = VM::GetFunction(a.Arg(2));
      hold = a.CheckNumber(3);
      hasHold = true;
      break;
    case 5: colorFrom(2); break;
    case 6:
      if (VM::IsFunction(a.Arg(2))) {
        done = a.CheckFunction(2);
        colorFrom(3);
      } else if (VM::IsNumber(a.Arg(2)) && VM::IsNumber(a.Arg(5))) {
        colorFrom(2);
        hold = a.CheckNumber(5);
        hasHold = true;
      }
      break;
    default: break;
  }
  if (!a.Ok()) return;
  o->mFadeRate = RateFor(time);
  if (!(time > 0.0f)) o->mFadeAmount = 1.0f;
  o->mbFadeArmed = 1;
  o->mpFadeOutDone.Set(done);
  o->mbHostFadeOutForMenu = (o->mState == STATE_MENU && o->mbMenuPause) ? 1 : 0;  // Host: see HostActingForMenu
  o->SetFadeColor(0, 0, 0);
  if (hasColor) o->SetFadeColor(rgb[0], rgb[1], rgb[2]);
  if (hasHold) o->mFadeHold = hold;
  VM::NativeDidWork();  // the fade runs, whatever the report below says
  if (nArgs > 6) VM::Error("Syntax Error: overlay:fadeout - There should be 1, 2, 4 or 5 arguements!\n");
}

// (overlay, top, bottom): both fading textures or neither.
void Overlay::DLoadFadingTexture(int nArgs, int r) {
  Overlay* o = Begin(r);
  ScriptArgs a(nArgs, "Overlay::DLoadFadingTexture");
  if (!o || !a.Need(3) || o->mapFadeTex[0] || o->mapFadeTex[1]) return;
  for (int i = 0; i < 2; i++) {
    u32 id = a.OptWord(1 + i, 0);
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
  ScriptArgs a(nArgs, "Overlay::DIrisOpen");
  a.Need(3);
  const float time = a.CheckNumber(1);
  const u32 texture = a.OptWord(2, 0);
  if (!a.Ok()) return;
  OverlayIris& iris = o->mIris;
  FlushIrisFunction(iris);
  iris.progress = 1.0f - iris.progress;
  iris.rate = RateFor(time);
  iris.state = OverlayIris::OPENING;
  iris.texture = texture;
  if (nArgs == 4) iris.callback.Set(VM::GetFunction(a.Arg(3)));
  VM::NativeDidWork();  // the iris opens, whatever the report below says
  if (nArgs >= 5) VM::Error("Syntax Error: overlay:irisopen - There should be 2 or 3 args!\n");
}

// (overlay, time, texture [, done]): ignored while closing.
void Overlay::DIrisClose(int nArgs, int r) {
  Overlay* o = Begin(r);
  if (!o || o->mIris.state == OverlayIris::CLOSING) return;
  ScriptArgs a(nArgs, "Overlay::DIrisClose");
  a.Need(3);
  const float time = a.CheckNumber(1);
  const u32 texture = a.OptWord(2, 0);
  if (!a.Ok()) return;
  OverlayIris& iris = o->mIris;
  FlushIrisFunction(iris);
  iris.progress = 0.0f;
  iris.rate = RateFor(time);
  iris.state = OverlayIris::CLOSING;
  iris.texture = texture;
  if (nArgs == 4) iris.callback.Set(VM::GetFunction(a.Arg(3)));
  VM::NativeDidWork();  // the iris closes, whatever the report below says
  if (nArgs >= 5) VM::Error("Syntax Error: overlay:irisclose - There should be 2 or 3 args!\n");
}

// ---- Movie and pieces ------------------------------------------------------------------

// (overlay, name, done, subtitle [, follow-up, ... [, skippable]]): sets the
// movie fields; plays with 4, 5, 11 or 12 arguments. The name is copied and
// the done function locked, since the overlay reads them again later.
void Overlay::DPlayMovie(int nArgs, int r) {
  Overlay* o = Begin(r);
  if (!o) return;
  ScriptArgs a(nArgs, "Overlay::DPlayMovie");
  const char* name = a.CheckString(1);
  const u32 subtitle = a.OptWord(3, 0);
  const u32 next = VM::IsUserdata(a.Arg(4)) ? a.Arg(4)->value : 0;
  const bool noSkip = nArgs == 12 && a.OptWord(11, 0) == 0;
  if (!a.Ok()) return;
  o->mpMovieDone.Set(VM::GetFunction(a.Arg(2)));
  o->mMovieSubtitle = subtitle;
  o->mMovieSubtitleNext = next;
  o->mbMovieNoSkip = noSkip ? 1 : 0;
  snprintf(o->mszMovieName, sizeof o->mszMovieName, "%s", name);
  o->mpMovieName = o->mszMovieName;
  if (nArgs == 4 || nArgs == 5 || nArgs == 11 || nArgs == 12) o->PlayMovie();
}

void Overlay::DUnderwaterEffect(int nArgs, int r) {
  Overlay* o = Begin(r);
  u32 on;
  if (!o || !ScriptArgs(nArgs, "Overlay::DUnderwaterEffect").GetWord(1, &on)) return;
  if (on) {
    o->mpUnderwater = UnderwaterEffect::Create();
  } else {
    UnderwaterEffect::Destroy();
    o->mpUnderwater = nullptr;
  }
}

void Overlay::DEnable(int, int r) {
  if (Overlay* o = Begin(r)) VM::HostNativeSet(&o->mbElementsVisible, (s32)1);
}

void Overlay::DDisable(int, int r) {
  if (Overlay* o = Begin(r)) VM::HostNativeSet(&o->mbElementsVisible, (s32)0);
}

void Overlay::DEnableTitleBackground(int nArgs, int r) {
  u32 on;
  if (Overlay* o = Begin(r); o && ScriptArgs(nArgs, "Overlay::DEnableTitleBackground").GetWord(1, &on))
    VM::HostNativeSet(&o->mbForceTitleBackground, (s32)on);
}

void Overlay::DEnableTitleCenter(int nArgs, int r) {
  u32 on;
  if (Overlay* o = Begin(r); o && ScriptArgs(nArgs, "Overlay::DEnableTitleCenter").GetWord(1, &on))
    VM::HostNativeSet(&o->mbForceTitleCenter, (s32)on);
}

void Overlay::DSetLoadingIconEnable(int nArgs, int r) {
  Overlay* o = Begin(r);
  u32 on;
  if (!o || !ScriptArgs(nArgs, "Overlay::DSetLoadingIconEnable").GetWord(1, &on)) return;
  o->mbLoadingIcon = (s32)on;
  o->mClock = 0.0f;
}

void Overlay::DSetStartMissionPromptIconEnable(int nArgs, int r) {
  Overlay* o = Begin(r);
  u32 on;
  if (!o || !ScriptArgs(nArgs, "Overlay::DSetStartMissionPromptIconEnable").GetWord(1, &on)) return;
  o->mbStartMissionPrompt = (s32)on;
  o->mClock = 0.0f;
}

void Overlay::DSetSaveState(int nArgs, int r) {
  u32 on;
  if (Overlay* o = Begin(r); o && ScriptArgs(nArgs, "Overlay::DSetSaveState").GetWord(1, &on))
    VM::HostNativeSet(&o->mbSystemLayersShown, (u8)on);
}

void Overlay::DRequestContinue(int nArgs, int r) {
  u32 on;
  if (Overlay* o = Begin(r); o && ScriptArgs(nArgs, "Overlay::DRequestContinue").GetWord(1, &on)) o->mbContinueRequest = (u8)on;
}

void Overlay::DSetSystemCondition(int nArgs, int r) {
  Overlay* o = Begin(r);
  u32 on;
  if (!o || !ScriptArgs(nArgs, "Overlay::DSetSystemCondition").GetWord(1, &on)) return;
  o->mSystemRequest = 1;
  o->SetSystemCondition(on != 0);
}

// Without the desc the placement stays as it is.
void Overlay::DResetSubtitles(int, int r) {
  Overlay* o = Begin(r);
  if (o && SafeDesc()) o->ResetSubtitlesToDesc();
}

void Overlay::DSetSubtitlePositioning(int nArgs, int r) {
  ScriptArgs a(nArgs, "Overlay::DSetSubtitlePositioning");
  a.Need(5);
  const float x = a.CheckNumber(1), y = a.CheckNumber(2), width = a.CheckNumber(3);
  const u32 align = a.OptWord(4, 0);
  if (Overlay* o = Begin(r); o && a.Ok()) o->SetSubtitlePositioning(x, y, width, (int)align);
}

void Overlay::DSetInteractTextYOffset(int nArgs, int r) {
  ScriptArgs a(nArgs, "Overlay::DSetInteractTextYOffset");
  const float offset = a.CheckNumber(1);
  if (Overlay* o = Begin(r); o && a.Ok()) o->mInteractTextYOffset = offset * ORTHO_H;
}

void Overlay::DGetString(int nArgs, int r) {
  u32 id;
  if (!Begin(r) || !ScriptArgs(nArgs, "Overlay::DGetString").GetWord(1, &id)) return;
  const char* text = DB_GetString(id);
  if (VM::VMObject* s = VM::NewString(text ? text : "")) VM::ReturnString(r, s);
}
