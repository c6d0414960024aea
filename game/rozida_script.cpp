// ROZida (see rozida.h): the script class "world". Each native reads the
// game-flow object from its user value; none switches a state itself, they
// set the fields and the request word (assigned, so the last request of a
// frame wins) that the states act on. An id, name or position that names no
// object answers nil.

#include <cmath>
#include <new>

#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "core/brixmtx.h"
#include "core/hostnames.h"
#include "core/rominstance.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "game/rozida.h"
#include "gameplay/skydome.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/scriptcall.h"
#include "script/scriptclass.h"
#include "ui/overlay.h"

VM::VMObject* ROZida::mpClassTable = nullptr;

namespace {

ROZida* Game() { return static_cast<ROZida*>(VM::GetCurrentFunctionUserdata()); }

// The native's object, or nil into result and null.
ROZida* GameOrNil(int result) {
  ROZida* g = Game();
  if (!g) VM::ReturnNil(result);
  return g;
}

// The container named by the id in argument i; null when none is (or the
// argument is refused).
ComponentContainer* ContainerArg(ScriptArgs& a, int i) {
  const u32 id = a.CheckWord(i);
  return a.Ok() ? ComponentContainerMgr::FindContainer((int)id, "placed object") : nullptr;
}

void DObj(int nArgs, int result) {
  ScriptArgs a(nArgs, "ROZida::DObj");
  ComponentContainer* c = Game() ? ContainerArg(a, 1) : nullptr;
  VM::VMObject* t = c ? c->GetZephyrTable() : nullptr;
  if (!t) {
    VM::NativeDidNothing();  // no such object
    return VM::ReturnNil(result);
  }
  VM::ReturnTable(result, t);
}

// The streamed ROM instance's position and heading in degrees.
void DObjPos(int nArgs, int result) {
  ScriptArgs a(nArgs, "ROZida::DObjPos");
  const u32 name = a.CheckWord(1);
  StreamDataEntry* e = Game() && a.Ok() ? StreamMgr::FindEntry(name, RomInstanceStr::kType) : nullptr;
  const RomInstance* inst = e ? static_cast<RomInstanceStr*>(e)->RomInstance() : nullptr;
  if (!inst) {
    VM::NativeDidNothing();  // no such instance
    return VM::ReturnNil(result);
  }
  V_t pos;
  float heading = ROZida::MarkerPlacement(inst, &pos);
  VM::VMObject* t = DScriptMgr::PosAngle2Table(&pos, 57.29578f * heading);
  if (t)
    VM::ReturnTable(result, t);
  else
    VM::ReturnNil(result);
}

void DObjMessage(int nArgs, int result) {
  ScriptArgs a(nArgs, "ROZida::DObjMessage");
  const u32 message = a.CheckWord(2);
  if (ComponentContainer* c = Game() ? ContainerArg(a, 1) : nullptr) {
    OSReport("world: message %08x to %08x\n", message, (u32)c->GetName());
    c->SendMsg((int)message, 0);
  } else {
    VM::NativeDidNothing();  // no such object
  }
  VM::ReturnNil(result);
}

// A nil name is a name of 0: the sky goes and none comes.
void DChangeSkybox(int nArgs, int result) {
  ScriptArgs a(nArgs, "ROZida::DChangeSkybox");
  if (!a.Need(2)) return VM::ReturnNil(result);
  if (ROZida* g = GameOrNil(result)) {
    delete g->mpSkyDome;
    g->mpSkyDome = nullptr;
    g->mSkyDomeName = a.Arg(1)->value;
    if (g->mSkyDomeName && !(g->mpSkyDome = new (std::nothrow) Skydome(g->mSkyDomeName)))
      OSReport("ROZida::DChangeSkybox - Error, no memory for the sky dome: the world has none\n");
    VM::ReturnNil(result);
  }
}

void DSetAlternateStart(int nArgs, int result) {
  ScriptArgs a(nArgs, "ROZida::DSetAlternateStart");
  if (!a.Need(2)) return VM::ReturnNil(result);
  if (ROZida* g = GameOrNil(result)) {
    g->mAlternateStart = VM::IsUserdata(a.Arg(1)) ? a.Arg(1)->value : 0;
    VM::ReturnNil(result);
  }
}

void DWorldStart(int nArgs, int result) {
  ScriptArgs a(nArgs, "ROZida::DWorldStart");
  const u32 mission = a.CheckWord(1);
  ROZida* g = a.Ok() ? GameOrNil(result) : nullptr;
  if (!g) return VM::ReturnNil(result);
  int i = 0;
  while (i < g->mNumWorlds && !(g->mapWorlds[i] && g->mapWorlds[i]->mission == mission)) i++;
  g->mSelectedWorld = i;
  OSReport("world: start of world %d, mission %08x\n", i, mission);
  g->mRequestedMission = mission;
  g->mHostRequestedMissionNames.n = 0;
  g->mHostRequestedMissionNames.FromCall(mission, "descriptor");  // made when the world starts
  g->mKeepProgress = 1;
  g->SetRequest(ROZida::REQ_START_WORLD);
  VM::ReturnNil(result);
}

bool Selectable(const WorldDesc* w) { return w && w->selectable != 0; }

void DGetSelWorldCount(int, int result) {
  ROZida* g = GameOrNil(result);
  if (!g) return;
  int n = 0;
  for (int i = 0; i < g->mNumWorlds; i++) n += Selectable(g->mapWorlds[i]) ? 1 : 0;
  VM::ReturnNumber(result, (float)n);
}

// The n-th selectable world (n from 1, in sequence order); past the last
// selectable one, the last world of the list. Null for n below 1 or no worlds.
const WorldDesc* SelWorld(ScriptArgs& a, int arg) {
  ROZida* g = Game();
  int n = a.CheckInt(arg);
  if (!g || !a.Ok() || n < 1) return nullptr;
  int i = -1;
  while (i + 1 < g->mNumWorlds && n > 0) {
    i++;
    if (Selectable(g->mapWorlds[i])) n--;
  }
  return i >= 0 ? g->mapWorlds[i] : nullptr;
}

template <u32 WorldDesc::*Field>
void DGetSel(int nArgs, int result) {
  ScriptArgs a(nArgs, "ROZida::DGetSel");
  const WorldDesc* w = SelWorld(a, 1);
  if (!w) return VM::ReturnNil(result);
  if (VM::VarType* v = VM::AbsSlot(result)) VM::Put(v, VM::T_USERDATA, w->*Field);
}

void DDoTransition(int nArgs, int result) {
  ScriptArgs a(nArgs, "ROZida::DDoTransition");
  const u32 target = a.CheckWord(1);
  VM::VMObject* fn = a.OptFunction(2);
  ROZida* g = a.Ok() ? GameOrNil(result) : nullptr;
  if (!g) return VM::ReturnNil(result);
  g->mTransitionTarget = target;
  g->mHostTransitionNames.n = 0;
  g->mHostTransitionNames.FromCall(target, "marker");  // streamed when the transition runs
  g->mpTransitionCB.Set(fn);
  g->mHostTransitionForMenu = Overlay::mpOverlay && Overlay::mpOverlay->HostActingForMenu() ? 1 : 0;
  g->SetRequest(ROZida::REQ_TRANSITION);
  VM::ReturnNil(result);
}

void DResumeGame(int, int result) {
  if (ROZida* g = GameOrNil(result)) {
    g->mResume = 1;
    g->SetRequest(ROZida::REQ_RESUME_GAME);
    VM::ReturnNil(result);
  }
}

// Arguments are counted after the world table (nArgs includes it): none or
// one posts the request, one also gives the keep-progress flag its raw word
// (nil is 0); more clear the flag and post nothing.
int ArgsAfterTable(int nArgs) { return nArgs - 1; }

void DNewGame(int nArgs, int result) {
  ROZida* g = GameOrNil(result);
  if (!g) return;
  const int n = ArgsAfterTable(nArgs);
  s32 keep = 0;
  if (n == 1) {
    const VM::VarType* v = ScriptArgs(nArgs, "World::DNewGame").Arg(1);
    keep = v && !VM::IsNil(v) ? (s32)v->value : 0;
  }
  g->mKeepProgress = keep;
  if (n <= 1) g->SetRequest(ROZida::REQ_START_WORLD);
  VM::ReturnNil(result);
}

void DAbandonGame(int, int result) {
  if (ROZida* g = GameOrNil(result)) {
    g->SetRequest(ROZida::REQ_ABANDON);
    VM::ReturnNil(result);
  }
}

// Counted after the world table: with one argument that is a function, the
// function is called at once and its result is this native's; none or one
// posts the quit request (after the call, so it stands); more do nothing.
void DQuitTitle(int nArgs, int result) {
  ROZida* g = GameOrNil(result);
  if (!g) return;
  VM::ReturnNil(result);
  const int n = ArgsAfterTable(nArgs);
  if (n > 1) return;
  if (n == 1) {
    if (VM::VMObject* fn = VM::GetFunction(ScriptArgs(nArgs, "World::DQuitTitle").Arg(1))) {
      const VM::VarType r = HostScriptCall().CallResult(fn);
      if (VM::VarType* out = VM::AbsSlot(result)) *out = r;
    }
  }
  g->SetRequest(ROZida::REQ_QUIT_TO_TITLE);
}

void DCredits(int, int result) {
  if (ROZida* g = GameOrNil(result)) {
    g->SetRequest(ROZida::REQ_CREDITS);
    VM::ReturnNil(result);
  }
}

void DEndCredits(int, int result) {
  if (ROZida* g = GameOrNil(result)) {
    g->mSubStep++;
    VM::ReturnNil(result);
  }
}

const ScriptClassRow kWorldRows[] = {
    {"obj", "world_obj", 2, DObj},
    {"objpos", "world_objpos", 2, DObjPos},
    {"objmessage", "world_objmessage", 3, DObjMessage},
    {"changeskybox", "world_changeskybox", 2, DChangeSkybox},
    {"setalternatestart", "world_setalternatestart", 2, DSetAlternateStart},
    {"worldstart", "world_worldstart", 2, DWorldStart},
    {"getselworldcount", "world_getselworldcount", 1, DGetSelWorldCount},
    {"getselmission", "world_getselmission", 2, DGetSel<&WorldDesc::mission>},
    {"getselmissiontxt", "world_getselmissiontxt", 2, DGetSel<&WorldDesc::caption>},
    {"getselmissionthumb", "world_getselmissionthumb", 2, DGetSel<&WorldDesc::missionThumb>},
    {"getselmissionimage", "world_getselmissionimage", 2, DGetSel<&WorldDesc::missionImage>},
    {"dotransition", "dotransition", 3, DDoTransition},
    {"doresumegame", "world_resumegame", 1, DResumeGame},
    {"donewgame", "donewgame", -1, DNewGame},
    {"doabandongame", "doabandongame", 1, DAbandonGame},
    {"doquittitle", "doquittitle", -1, DQuitTitle},
    {"docredits", "docredits", 1, DCredits},
    {"endcredits", "endcredits", 1, DEndCredits},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kWorldListed("world", {kWorldRows});

}  // namespace

void ROZida::RegisterZephyr(ROZida* game) {
  if (!mpClassTable && ScriptClass_Build(&mpClassTable, "world", nullptr, 0))
    ScriptClass_AddRows(mpClassTable, "world", kWorldRows, game);
  if (!mpClassTable) return;
  if (VM::VMObject* table = VM::NewTable(mpClassTable)) VM::SetVarTable(WORLD_DESC_TYPE, table);
}

void ROZida::DestroyZephyrClass() { ScriptClass_Release(&mpClassTable); }
