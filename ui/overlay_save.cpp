// The overlay's save states and game lock: profile load (4), table save
// (5), table load (6), table reload without messages (7), boot check (8)
// and the game lock (9). Each is a sub-step machine run by Overlay::Update
// while no system condition holds; "next" advances the sub-step and waits
// for the next update. The save states poll GameState and report to the
// table record's completion function; the game lock lends the city's
// stream memory to movies ("TempMov") while script functions run a screen.
//
// GameState takes one request at a time and refuses the others. The
// natives enter these states only when GameState can take a request; a
// request made by another caller before the state asks (the mission
// manager's autosave) makes the state wait and ask again (CanRequest), so
// that no answer is dropped and no request replaced.
// Main thread only.

#include <utility>

#include "core/brixheap.h"
#include "core/citymgr.h"
#include "core/controllermgr.h"
#include "core/input.h"
#include "core/stream_mem_alloc.h"
#include "core/streammgr.h"
#include "game/gamestate.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"
#include "sound/soundmgr.h"
#include "ui/overlay.h"

namespace {

// Calls fn (if set) at once, or at the end of the frame, with one boolean
// argument, the save status, and releases it.
void Report(HostScriptFunctionRef* fn, bool delayed) {
  HostScriptFunctionRef f = std::move(*fn);
  if (!f) return;
  HostScriptCall c;
  c.Bool(GameState::pGS->IsSaveStatusOK());
  if (delayed)
    c.Delayed(f.Get());
  else
    c.Call(f.Get());
}

}  // namespace

// The table file's size goes with the buffer (GameState::TableDataSizeof).
void Overlay::FreeTableBuffer() {
  delete[] mpTableBuffer;
  mpTableBuffer = nullptr;
  mTableSize = 0;
}

void Overlay::UpdateStateProfileLoad(float) {
  GameState* gs = GameState::pGS;
  if (!gs) return;
  switch (mSubStep) {
    case 0:
      if (!gs->CanRequest()) break;
      if (mProfileLoadMode == PROFILE_MODE_LOADING ? gs->McStatusLoading() : gs->McStatusNewGame()) mSubStep++;
      break;
    case 1:
      // The check's status is known once it has ended.
      if (!gs->CanRequest()) break;
      if (!gs->IsSaveStatusOK() || gs->McLoadGlobal(1)) mSubStep++;
      break;
    case 2:
      if (gs->isIdle()) {
        gs->CancelGlobal();
        mSubStep++;
      }
      break;
    case 3:
      mSubStep = 4;
      mState = mReturnState;
      break;
    default: mState = mReturnState; break;
  }
}

void Overlay::UpdateStateTableSave(float) {
  GameState* gs = GameState::pGS;
  if (!gs) return;
  switch (mSubStep) {
    case 0: {
      if (!gs->CanRequest()) break;
      VM::VarType* v = VM::GetVar(mTableName);
      VM::VMObject* table = v ? VM::GetTable(v) : nullptr;
      if (table && mpTableBuffer) DScriptMgr::SaveTable(table, reinterpret_cast<char*>(mpTableBuffer), (int)mTableSize);
      if (!gs->McSaveTable()) break;
      mTableAttempts++;
      mSubStep++;
      break;
    }
    case 1:
      // The attempt's status is known once it has ended: one retry.
      if (!gs->isIdle() || !gs->CanRequest()) break;
      mSubStep = !gs->IsSaveStatusOK() && mTableAttempts < 2 ? 0 : 2;
      break;
    case 2:
      if (gs->isIdle()) {
        Report(&mpTableDone, false);
        mSubStep++;
      }
      break;
    default:
      FreeTableBuffer();
      gs->SetTableSaveGameName("");
      mState = mReturnState;
      mTableAttempts = 0;
      break;
  }
}

void Overlay::UpdateStateTableLoad(float) {
  GameState* gs = GameState::pGS;
  if (!gs) return;
  switch (mSubStep) {
    case 0:
      if (gs->CanRequest() && gs->McLoadTable(1)) mSubStep++;
      break;
    case 1:
      if (gs->isIdle()) mSubStep++;
      break;
    case 2: {
      // Also when the load failed: the script gets what the buffer holds.
      if (VM::VMObject* empty = VM::NewTable(nullptr)) VM::SetVarTable(mTableName, empty);
      VM::VMObject* t = mpTableBuffer
                            ? DScriptMgr::LoadTable(reinterpret_cast<const char*>(mpTableBuffer), 0, (int)mTableSize)
                            : nullptr;
      if (t) VM::SetVarTable(mTableName, t);
      mSubStep++;
      break;
    }
    default:
      Report(&mpTableDone, false);
      FreeTableBuffer();
      gs->SetTableSaveGameName("");
      mState = mReturnState;
      break;
  }
}

void Overlay::UpdateStateTableReload(float) {
  GameState* gs = GameState::pGS;
  if (!gs) return;
  switch (mSubStep) {
    case 0:
      if (gs->CanRequest() && gs->McLoadTableNoMsg(mnProfileCapacity)) mSubStep++;
      break;
    case 1:
      if (gs->isIdle()) mSubStep++;
      break;
    default:
      Report(&mpTableDone, false);
      mTableSize = 0;
      gs->SetTableSaveGameName("");
      mState = mReturnState;
      break;
  }
}

void Overlay::UpdateStateBootCheck(float) {
  GameState* gs = GameState::pGS;
  if (!gs) return;
  if (mSubStep == 0) {
    if (gs->isIdle()) mSubStep++;
    return;
  }
  Report(&mpTableDone, true);
  mTableSize = 0;
  gs->SetTableSaveGameName("");
  mState = mReturnState;
}

void Overlay::UpdateStateGameLock(float dt) {
  if (ControllerMgr::GetInstance()) {
    for (int c = 0; c < 4; c++) {
      Input* in = ControllerMgr::GetChannelInput(c);
      if (in && in->connected) in->flags |= 0x08 | 0x10;
    }
  }
  switch (mLockStep) {
    case 0: {
      // Without a city there is nothing to wait for (and no memory to lend).
      CityMgrPub* city = CityMgrPub_GetCityMgr();
      if (StreamMgr::isIdle() && (!city || city->IsCityLoaded()) && (!mpfIsGamePaused || mpfIsGamePaused()))
        mLockStep++;
      break;
    }
    case 1: mLockStep++; break;
    case 2:
      if (StreamMgr::FlushDelayedDelete() == 0) mLockStep++;
      break;
    case 3: {
      // Memory the streaming manager cannot lend leaves movies in the
      // current heap, as outside a lock.
      void* mem = StreamMgr::LockCityMemory(mLockSize, mLockFlag, mLockSize2);
      mpMovieHeap = mem ? Heap_NewInPlace(mem, mLockSize, "TempMov") : nullptr;
      mLockStep++;
      break;
    }
    case 4: {
      Input* in = ControllerMgr::GetInstance() ? ControllerMgr::GetPlayerInput(mPlayer) : nullptr;
      if (!in) {
        mLockStep++;
      } else if (mpLockEnter) {
        HostScriptFunctionRef f = std::move(mpLockEnter);
        CallWithInput(f.Get(), dt);
      } else if (mnRunUser > 0) {
        CallWithInput(mapRunUser[mnRunUser - 1].Get(), dt);
      } else {
        mLockStep++;
      }
      break;
    }
    case 5:
      // A movie made in the movie heap must end before the memory goes back.
      if (mpMovie) break;
      if (StreamMgrMemory* mem = StreamMgr::GetMemory()) mem->mUseExtendedMem = 1;
      Heap_EndInPlace(mpMovieHeap);
      mpMovieHeap = nullptr;
      mClock = 0.0f;
      mLockStep++;
      break;
    case 6:
      if (StreamMgr::UnlockCityMemory()) mLockStep++;
      break;
    case 7:
      if (mClock <= 1.0f) mClock += dt;
      if (StreamMgr::isIdle() && mnPreload == 0 && StreamMgr::FlushDelayedDelete() == 0) {
        if (HostScriptFunctionRef f = std::move(mpLockExit)) HostScriptCall().Call(f.Get());
        mLockStep = 8;
        mState = STATE_NORMAL;
        Keystone::Sound::SoundMgrSingleton::Instance().ResumeAllSounds();
      }
      break;
    default: break;
  }
}
